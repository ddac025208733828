/*
 * Gives pages access to files only through canonical paths granted to their window. check_allowed
 * turns a path into its canonical form outside the lock and then looks it up in the window's
 * allowed set under a short hold. read_file opens the result without following links, checks that
 * it is the same file lstat saw, and hands back a WholeFile whose bytes are read later. save_over
 * writes atomically over a granted path. save_as and pick_open_for_window run their dialogs with
 * no lock held, then record the folder, grants and recent entries in one hold, and tell the
 * observers only after releasing it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/fatal.h"
#include "base/file_descriptor.h"
#include "base/no_links.h"
#include "base/whole_file.h"
#include "host/host.h"
#include "host/unlocked.h"
#include "paths/paths.h"
#include "recent/recent_store.h"

namespace pagewren {

namespace {

// The size test is strictly greater, so a file of exactly this many bytes is still read and one
// byte more is refused before anything is read.
constexpr std::uint64_t kReadLimit = 268'435'456;

constexpr std::string_view kPathNotFound = "경로를 찾을 수 없어요: ";
constexpr std::string_view kReadRefusal = "열기 요청으로 들어온 파일만 읽을 수 있어요.";
constexpr std::string_view kSaveRefusal = "열기 요청으로 들어온 파일에만 저장할 수 있어요.";
constexpr std::string_view kNoMetadata = "파일 정보를 읽지 못했어요: ";
constexpr std::string_view kReadFailed = "파일을 읽지 못했어요: ";
constexpr std::string_view kChangedWhileRead = "읽는 동안 파일의 길이가 바뀌었어요.";
constexpr std::string_view kLinkOnTheWay = "파일이나 그 폴더가 링크로 바뀌었어요.";
constexpr std::string_view kWrittenWhileRead = "읽는 동안 파일의 내용이 바뀌었어요.";
constexpr std::string_view kStatusChangedWhileRead = "읽는 동안 파일의 속성이 바뀌었어요.";
constexpr std::string_view kKeptBeingWritten = "다른 프로그램이 파일을 계속 쓰고 있어요.";
constexpr std::string_view kSwappedFile = "확인한 파일이 다른 파일로 바뀌었어요.";
constexpr std::string_view kEmptyContent = "빈 내용은 저장하지 않아요.";
constexpr std::string_view kBadSaveName = "저장할 수 있는 파일 이름이 아니에요.";
constexpr std::string_view kNameTaken = "같은 이름의 파일이 이미 있어요. 다른 이름으로 저장해 주세요.";
constexpr std::string_view kSavedNotFound = "저장한 파일을 찾지 못했어요: ";
constexpr std::string_view kOpenNotFound = "파일을 찾을 수 없어요.";
constexpr std::string_view kOpenNotDocument = "한글 문서(.hwp, .hwpx)만 열 수 있어요.";
constexpr std::string_view kNoExtension = "safe_file_name 이 확장자를 보장한다";

// The two parts are joined with no separator, so any spacing has to come from the sentence itself.
std::string with_reason(std::string_view sentence, std::string_view reason) {
  return std::string(sentence) + std::string(reason);
}

std::string too_large(std::uint64_t size) {
  return "파일이 너무 커요(" + std::to_string(size) + "바이트).";
}

// An empty optional compares unequal to both literals, so a name with no extension is not a
// document. The extension is compared lowercased, so "A.HWP" counts.
bool is_document_extension(const std::optional<std::string>& extension) {
  return extension == "hwp" || extension == "hwpx";
}

// An embedded NUL would cut the path short at the system call, so that it named some other file;
// check_allowed refuses such a path with EINVAL before canonicalising it.
bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

// What a dialog's folder was for the label, without creating a record.
std::optional<fs::path> window_folder(Host& host, std::string_view label) {
  // The lock is held only long enough to copy the folder, which lets the dialog that uses it run
  // unlocked.
  auto state = host.lock();
  const WindowState* window = state->find_window(label);
  return window != nullptr ? window->dir : std::nullopt;
}

bool still_open(const WindowAlive& window_alive, std::string_view label) {
  // An empty callback counts as alive, so callers that pass none always get their record.
  return !window_alive || window_alive(label);
}

}  // namespace

Result<fs::path> Host::check_allowed(std::string_view label, const fs::path& path,
                                     std::string_view refusal) {
  require_unlocked("check_allowed");
  if (has_nul(path)) return err(with_reason(kPathNotFound, os_error_text(EINVAL)));
  auto canonical = canonical_path(path);
  auto state = lock();
  const WindowState* window = state->find_window(label);
  // When the path resolves, only an exact entry in the allowed set passes; a resolved path that is
  // not granted gets the caller's refusal, not a not-found error.
  if (canonical) {
    if (window != nullptr && window->allowed.contains(*canonical)) return std::move(canonical).value();
    return err(std::string(refusal));
  }
  // A granted name that is not UTF-8 comes back as its display form, which
  // names no file: take the one granted entry shown that way.
  if (window != nullptr) {
    const fs::path* match = nullptr;
    int matches = 0;
    for (const fs::path& granted : window->allowed) {
      const std::string shown = display_path(granted);
      if (shown != granted.native() && shown == path.native()) {
        match = &granted;
        ++matches;
      }
    }
    // With no match, or with two granted entries that show as the same text, the lookup cannot
    // pick one, so it falls through to the canonicalisation error.
    if (matches == 1) return *match;
  }
  return err(with_reason(kPathNotFound, canonical.error()));
}

Result<WholeFile> Host::read_file(std::string_view label, const fs::path& path) {
  require_unlocked("read_file");
  auto canonical = check_allowed(label, path, kReadRefusal);
  if (!canonical) return err(canonical.error());
  // What stands at the checked name now, not following a link: the file
  // opened below must be this one.
  struct stat checked {};
  // lstat does not follow a final link, and its device and inode are compared below with what was
  // actually opened.
  if (::lstat(canonical->c_str(), &checked) != 0) return err(with_reason(kNoMetadata, os_error_text(errno)));

  // Non-blocking, so that a granted name swapped for a pipe cannot stall the
  // worker; never through a link put in the place of the file or a folder.
  auto opened = open_without_links(*canonical, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (!opened) {
    const int error = opened.error();
    if (error == ELOOP) return err(with_reason(kReadFailed, kLinkOnTheWay));
    if (error == ENOENT || error == ENOTDIR) return err(with_reason(kNoMetadata, os_error_text(error)));
    return err(with_reason(kReadFailed, os_error_text(error)));
  }
  // The descriptor is shared so that the WholeFile, and whoever reads through it later, keep it
  // open.
  auto file = std::make_shared<FileDescriptor>(std::move(opened).value());
  struct stat info {};
  if (::fstat(file->get(), &info) != 0) return err(with_reason(kNoMetadata, os_error_text(errno)));
  // If the name was replaced between the lstat and the open, device or inode differ and the read
  // is refused.
  if (info.st_dev != checked.st_dev || info.st_ino != checked.st_ino) {
    return err(with_reason(kReadFailed, kSwappedFile));
  }
  if (!S_ISREG(info.st_mode)) {
    // A directory reports EISDIR; a pipe, device or socket reports EINVAL.
    return err(with_reason(kNoMetadata, os_error_text(S_ISDIR(info.st_mode) ? EISDIR : EINVAL)));
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kReadLimit) return err(too_large(size));
  // No bytes are read here: the WholeFile carries the size and the sentences its reader reports if
  // the file changes while it is being read.
  return WholeFile{std::move(file), size, std::string(kReadFailed),
                   ReadReasons{std::string(kChangedWhileRead), std::string(kWrittenWhileRead),
                               std::string(kStatusChangedWhileRead), std::string(kKeptBeingWritten),
                               std::string(kSwappedFile)}};
}

Status Host::save_over(std::string_view label, const fs::path& path, Content content) {
  require_unlocked("save_over");
  auto canonical = check_allowed(label, path, kSaveRefusal);
  if (!canonical) return err(canonical.error());
  // The grant is checked first, so an ungranted path gets the refusal even when the content is
  // empty.
  if (content.bytes.empty()) return err(std::string(kEmptyContent));
  if (Status written = write_atomically(*canonical, content); !written) return written;
  // The observer is told only after a successful write, and with no lock held.
  document_used(*canonical);
  return {};
}

Picked<std::string> Host::save_as(std::string_view label, std::string_view suggested_name, Content content,
                                  const WindowAlive& window_alive) {
  require_unlocked("save_as");
  const auto name = safe_file_name(suggested_name);
  if (!name) return err(std::string(kBadSaveName));
  if (content.bytes.empty()) return err(std::string(kEmptyContent));
  const auto extension = lowercase_extension(*name);
  // The name is already known to be safe at this point, so a missing extension ends the process
  // rather than returning an error.
  if (!extension) fatal(kNoExtension);

  const auto chosen = dialogs().pick_save(window_folder(*this, label), *name, *extension, label);
  // A cancelled dialog is a success holding no value, which callers tell apart from an error
  // sentence.
  if (!chosen) return std::optional<std::string>();

  const fs::path target = with_forced_extension(*chosen, *extension);
  // For example, choosing "report" with extension "hwp" gives target "report.hwp". The dialog
  // confirmed an overwrite of "report" only, so an existing "report.hwp", even a dangling link, is
  // refused. If the status query itself fails, the save goes ahead.
  if (target != *chosen) {
    // The dialog asked about the chosen name only.
    std::error_code error;
    const auto status = fs::symlink_status(target, error);
    if (!error && status.type() != fs::file_type::not_found) return err(std::string(kNameTaken));
  }
  // The chosen folder may lead through links; the write may not.
  if (auto written = write_atomically(with_canonical_folder(target), content); !written) {
    return err(written.error());
  }

  auto canonical = canonical_path(target);
  if (!canonical) return err(with_reason(kSavedNotFound, canonical.error()));
  std::string display = display_path(*canonical);
  // The file is written and its path answered, but a window destroyed while
  // its dialog was open gets no record that nothing would ever remove.
  if (!still_open(window_alive, label)) return std::optional<std::string>(std::move(display));

  // Only .hwp and .hwpx saves are granted and listed as recent; any other save only moves the
  // dialog folder.
  const bool document = is_document_extension(lowercase_extension(*canonical));
  RecentEntry entry{display, file_name_text(*canonical), now()};
  {
    // The folder, the grant and the recent entry change in one hold, so no other thread sees a
    // grant without its recent entry.
    auto state = lock();
    WindowState& window = state->window_state_mut(label);
    window.dir = canonical->parent_path();
    if (document) {
      window.allowed.insert(*canonical);
      state->recent.add(std::move(entry));
    }
  }
  // The observers run after the hold ends.
  if (document) {
    recent_changed();
    document_used(*canonical);
  }
  return std::optional<std::string>(std::move(display));
}

Picked<std::string> Host::pick_open_for_window(std::string_view label,
                                               const WindowAlive& window_alive) {
  require_unlocked("pick_open_for_window");
  const auto chosen = dialogs().pick_open(window_folder(*this, label), label);
  if (!chosen) return std::optional<std::string>();

  auto canonical = validate_document_path(*chosen);
  if (!canonical) {
    // Only NotFound gets the not-found sentence; every other validation error is reported as not
    // being a document.
    const bool missing = canonical.error() == DocumentPathError::NotFound;
    return err(std::string(missing ? kOpenNotFound : kOpenNotDocument));
  }
  // The folder is remembered only when the choice has a parent and the window still exists. The
  // pick itself grants nothing.
  if (!chosen->parent_path().empty() && still_open(window_alive, label)) {
    auto state = lock();
    state->window_state_mut(label).dir = chosen->parent_path();
  }
  return std::optional<std::string>(canonical->native());
}

}  // namespace pagewren
