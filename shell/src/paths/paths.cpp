#include "paths/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "base/file_descriptor.h"
#include "base/no_links.h"
#include "base/percent.h"
#include "paths/utf8.h"

namespace pagewren {
namespace {

constexpr std::string_view kWriteFailed = "파일을 쓰지 못했어요: ";
constexpr std::string_view kReplaceFailed = "파일을 바꿔 넣지 못했어요: ";
constexpr std::string_view kFolderSwapped = "파일이 있는 폴더가 링크로 바뀌었어요.";
constexpr std::string_view kSiblingSuffix = ".pagewren-tmp";

bool has_nul(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

struct Component {
  std::size_t begin = 0;  // offset of the component in the path's bytes
  std::string_view name;
};

// The last component that is neither empty nor "." (".." counts).
std::optional<Component> last_component(std::string_view bytes) {
  std::size_t end = bytes.size();
  while (end > 0) {
    std::size_t slash = bytes.rfind('/', end - 1);
    std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view name = bytes.substr(begin, end - begin);
    if (!name.empty() && name != ".") return Component{begin, name};
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  return std::nullopt;
}

std::optional<std::string_view> extension_of_name(std::string_view name) {
  if (name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::optional<std::string> lowercase_extension_of_name(std::string_view name) {
  auto extension = extension_of_name(name);
  if (!extension || !utf8::is_valid(*extension)) return std::nullopt;
  return ascii_lower(*extension);
}

bool is_document_extension(const std::optional<std::string>& extension) {
  return extension == "hwp" || extension == "hwpx";
}

// ---- per-target write guard ----------------------------------------------

class TargetGuard {
 public:
  explicit TargetGuard(std::string key) : key_(std::move(key)) {
    {
      std::lock_guard table_lock(table_mutex());
      slot_ = &table()[key_];
      ++slot_->users;
    }
    slot_->mutex.lock();
  }
  ~TargetGuard() {
    slot_->mutex.unlock();
    std::lock_guard table_lock(table_mutex());
    if (--slot_->users == 0) table().erase(key_);
  }
  TargetGuard(const TargetGuard&) = delete;
  TargetGuard& operator=(const TargetGuard&) = delete;

 private:
  struct Slot {
    std::mutex mutex;
    std::size_t users = 0;
  };
  static std::mutex& table_mutex() {
    static std::mutex mutex;
    return mutex;
  }
  // Nodes of a std::map stay where they are while others come and go.
  static std::map<std::string, Slot>& table() {
    static std::map<std::string, Slot> slots;
    return slots;
  }

  std::string key_;
  Slot* slot_ = nullptr;
};

// ---- writing ---------------------------------------------------------------

int write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Copies `size` bytes of a sealed file from its start; 0 or an errno.
int copy_from_sealed(int fd, int source, std::size_t size) {
  off_t offset = 0;
  while (static_cast<std::size_t>(offset) < size) {
    const ssize_t sent = ::sendfile(fd, source, &offset, size - static_cast<std::size_t>(offset));
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return errno;
    if (sent == 0) return EIO;  // sealed, so it cannot have become shorter
  }
  return 0;
}

// Where the kernel cannot copy from the source at all, the bytes in memory
// are written instead.
int write_content(int fd, const Content& content) {
  if (content.sealed_source >= 0) {
    const int error = copy_from_sealed(fd, content.sealed_source, content.bytes.size());
    const bool nothing_copied = (error == EINVAL || error == ENOSYS) && ::lseek(fd, 0, SEEK_CUR) == 0;
    if (!nothing_copied) return error;
  }
  return write_all(fd, content.bytes);
}

mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
  }
  // Reading the mask means setting it; keep the window as short as possible.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  mode_t mask = ::umask(077);
  ::umask(mask);
  return mask;
}

// A document keeps the bits of the file it replaces (through a link); a new
// document gets the bits a new file gets. A file of the shell's own always
// gets those, and at least read and write for its user, whatever the old
// one had.
mode_t permissions_for(int folder, const std::string& name, Permissions permissions) {
  const mode_t fresh = 0666 & ~process_umask();
  if (permissions == Permissions::Own) return fresh | 0600;
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, 0) == 0) return info.st_mode & 0777;
  return fresh;
}

void sync_folder(int folder) {
  const FileDescriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.valid()) (void)::fsync(readable.get());
}

std::size_t name_limit(int folder) {
  const long limit = ::fpathconf(folder, _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

std::uint32_t random_number() {
  std::uint32_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
  static std::atomic<std::uint32_t> counter{0};
  return static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
         (++counter * 2654435761u);
}

constexpr std::size_t kRandomTagSize = 9;  // "~" and 8 lower-case hex digits

// How a target's temporary sibling is named in its folder: "<name>.pagewren-tmp",
// or, when that passes the folder's name limit, "<start>~<8 hex digits>.pagewren-tmp"
// with the start of the name cut between two UTF-8 sequences.
struct SiblingName {
  std::string plain;  // empty when too long
  std::string start;  // the start of a shorter one
};

SiblingName sibling_name(std::string_view name, std::size_t limit) {
  std::string plain = std::string(name) + std::string(kSiblingSuffix);
  if (plain.size() <= limit) return {std::move(plain), {}};
  const std::size_t fixed = kRandomTagSize + kSiblingSuffix.size();
  std::size_t keep = std::min(name.size(), limit > fixed ? limit - fixed : 0);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return {{}, std::string(name.substr(0, keep))};
}

std::string short_sibling(const SiblingName& sibling, std::uint32_t random) {
  std::array<char, kRandomTagSize + 1> tag{};
  std::snprintf(tag.data(), tag.size(), "~%08x", random);
  return sibling.start + tag.data() + std::string(kSiblingSuffix);
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether a folder entry is a shorter sibling left by an earlier write.
bool is_short_sibling(std::string_view entry, const SiblingName& sibling) {
  if (entry.size() != sibling.start.size() + kRandomTagSize + kSiblingSuffix.size()) return false;
  if (!entry.starts_with(sibling.start) || !entry.ends_with(kSiblingSuffix)) return false;
  const std::string_view tag = entry.substr(sibling.start.size(), kRandomTagSize);
  return tag.front() == '~' && std::all_of(tag.begin() + 1, tag.end(), is_lower_hex);
}

// Removes the shorter siblings that interrupted writes left.
void remove_short_siblings(int folder, const SiblingName& sibling) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(entries)) {
    if (is_short_sibling(entry->d_name, sibling)) leftovers.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  for (const std::string& leftover : leftovers) (void)::unlinkat(folder, leftover.c_str(), 0);
}

// Removes what earlier writes to the target left in its folder, and only
// that: the temporary sibling, or the shorter siblings of its name. 0 or
// the errno of a plain sibling that could not be removed.
int remove_leftovers(int folder, const SiblingName& sibling) {
  if (sibling.plain.empty()) {
    remove_short_siblings(folder, sibling);
    return 0;
  }
  if (::unlinkat(folder, sibling.plain.c_str(), 0) != 0 && errno != ENOENT) return errno;
  return 0;
}

int open_fresh(int folder, const std::string& name) {
  return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  0600);
}

// Creates a new, empty sibling in the folder, never through a link and never
// opening what stands there already. Gives the descriptor or -errno; `made`
// is its name.
int create_sibling(int folder, const SiblingName& sibling, std::string& made) {
  if (!sibling.plain.empty()) {
    made = sibling.plain;
    const int fd = open_fresh(folder, made);
    return fd >= 0 ? fd : -errno;
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    made = short_sibling(sibling, random_number());
    const int fd = open_fresh(folder, made);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -errno;
  }
  return -EEXIST;
}

// Fills a sibling made afresh; 0 or an errno.
int fill_sibling(FileDescriptor file, const Content& content, mode_t mode) {
  if (int error = write_content(file.get(), content)) return error;
  (void)::fchmod(file.get(), mode);
  if (::fsync(file.get()) != 0) return errno;
  return file.close();
}

std::string write_failed(int error) {
  return std::string(kWriteFailed) + (error == ELOOP ? std::string(kFolderSwapped) : os_error_text(error));
}

struct TargetInFolder {
  fs::path folder;  // "." for a bare name
  std::string name;
};

std::optional<TargetInFolder> split_target(const fs::path& target) {
  const auto component = last_component(target.native());
  if (!component || component->name == "..") return std::nullopt;
  std::string folder = target.native().substr(0, component->begin);
  return TargetInFolder{folder.empty() ? fs::path(".") : fs::path(folder), std::string(component->name)};
}

// The target's folder, opened so that none of its components is a link.
Result<FileDescriptor, int> open_folder(const TargetInFolder& target) {
  return open_without_links(target.folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

std::string guard_key(const TargetInFolder& target, const SiblingName& sibling) {
  std::error_code ec;
  fs::path folder = fs::absolute(target.folder, ec);
  if (ec) folder = target.folder;
  // Names that share a shorter sibling's start share its leftovers.
  const std::string& name = sibling.plain.empty() ? sibling.start + "~" : target.name;
  return (folder.lexically_normal() / name).native();
}

}  // namespace

// ---- text ------------------------------------------------------------------

std::string lossy_utf8(std::string_view bytes) { return utf8::lossy(bytes); }


// ---- paths -----------------------------------------------------------------

std::optional<std::string> lowercase_extension(const fs::path& path) {
  auto component = last_component(path.native());
  if (!component) return std::nullopt;
  return lowercase_extension_of_name(component->name);
}

Result<fs::path> canonical_path(const fs::path& path) {
  if (has_nul(path.native())) return err(os_error_text(EINVAL));
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return err(os_error_text(errno));
  fs::path canonical(resolved);
  std::free(resolved);
  return canonical;
}

Result<fs::path, DocumentPathError> validate_document_path(const fs::path& path) {
  if (has_nul(path.native()) || !is_document_extension(lowercase_extension(path))) {
    return Err{DocumentPathError::NotADocument};
  }
  auto canonical = canonical_path(path);
  if (!canonical) return Err{DocumentPathError::NotFound};
  struct stat info {};
  if (::stat(canonical->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Err{DocumentPathError::NotFound};
  }
  if (!is_document_extension(lowercase_extension(*canonical))) {
    return Err{DocumentPathError::NotADocument};
  }
  return std::move(canonical).value();
}

std::string display_path(const fs::path& path) {
  std::string text = lossy_utf8(path.native());
  bool verbatim_drive = text.size() >= 6 && text.compare(0, 4, "\\\\?\\") == 0 && text[5] == ':';
  return verbatim_drive ? text.substr(4) : text;
}

std::string file_name_text(const fs::path& path) {
  auto component = last_component(path.native());
  if (!component || component->name == "..") return {};
  return lossy_utf8(component->name);
}

fs::path temporary_sibling(const fs::path& target) {
  const std::string& bytes = target.native();
  auto component = last_component(bytes);
  if (!component || component->name == "..") return target / std::string(kSiblingSuffix);
  std::string sibling = bytes.substr(0, component->begin);
  sibling += component->name;
  sibling += kSiblingSuffix;
  return sibling;
}

std::optional<std::string> safe_file_name(std::string_view suggested) {
  if (has_nul(suggested) || !utf8::is_valid(suggested)) return std::nullopt;
  std::size_t separator = suggested.find_last_of("/\\");
  std::string_view name =
      separator == std::string_view::npos ? suggested : suggested.substr(separator + 1);
  name = utf8::trim_white_space(name);
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  auto extension = lowercase_extension_of_name(name);
  if (extension != "hwp" && extension != "hwpx" && extension != "pdf") return std::nullopt;
  return std::string(name);
}

fs::path with_forced_extension(const fs::path& path, std::string_view extension) {
  auto current = lowercase_extension(path);
  if (current && *current == extension) return path;
  const std::string& bytes = path.native();
  auto component = last_component(bytes);
  std::string suffix = "." + std::string(extension);
  if (!component || component->name == "..") return path / suffix;
  return bytes.substr(0, component->begin) + std::string(component->name) + suffix;
}

std::optional<std::string> percent_decode(std::string_view value) {
  std::string decoded;
  decoded.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      decoded += value[i];
      continue;
    }
    if (value.size() - i < 3) return std::nullopt;
    int high = hex_digit_value(value[i + 1]);
    int low = hex_digit_value(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // A NUL can be neither a path nor a name.
  if (has_nul(decoded) || !utf8::is_valid(decoded)) return std::nullopt;
  return decoded;
}

// ---- atomic writing -------------------------------------------------------

fs::path with_canonical_folder(const fs::path& target) {
  const auto split = split_target(target);
  if (!split) return target;
  auto folder = canonical_path(split->folder);
  return folder ? *folder / split->name : target;
}

void remove_leftover_siblings(const fs::path& target) {
  const auto split = split_target(target);
  if (!split) return;
  auto folder = open_folder(*split);
  if (!folder) return;
  const SiblingName sibling = sibling_name(split->name, name_limit(folder->get()));
  TargetGuard guard(guard_key(*split, sibling));
  (void)remove_leftovers(folder->get(), sibling);
}

// Everything is done relative to the folder's descriptor: a folder swapped
// for a link after it was opened changes nothing, and only the folder's own
// name limit applies to the sibling, not the length of the whole path.
Status write_atomically(const fs::path& target, Content content, Permissions permissions) {
  const auto split = split_target(target);
  if (!split) return err(std::string(kReplaceFailed) + os_error_text(EISDIR));
  auto opened = open_folder(*split);
  if (!opened) return err(write_failed(opened.error()));
  const int folder = opened->get();
  const SiblingName sibling = sibling_name(split->name, name_limit(folder));
  TargetGuard guard(guard_key(*split, sibling));

  if (int error = remove_leftovers(folder, sibling)) return err(write_failed(error));
  std::string made;
  const int created = create_sibling(folder, sibling, made);
  if (created < 0) return err(write_failed(-created));
  const mode_t mode = permissions_for(folder, split->name, permissions);
  if (int error = fill_sibling(FileDescriptor(created), content, mode)) {
    (void)::unlinkat(folder, made.c_str(), 0);
    return err(write_failed(error));
  }
  if (::renameat(folder, made.c_str(), folder, split->name.c_str()) != 0) {
    const int error = errno;
    (void)::unlinkat(folder, made.c_str(), 0);
    return err(std::string(kReplaceFailed) + os_error_text(error));
  }
  sync_folder(folder);
  return {};
}

}  // namespace pagewren
