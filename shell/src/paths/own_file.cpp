/*
 * Keeps a file of the shell's own at a fixed path. Its folder is made canonical the first time it
 * can be and then cached. Reads open that folder refusing links and open the file relative to it,
 * while writes create the folder and replace the file through write_atomically. Construction
 * clears temporary siblings that earlier writes left.
 */
#include "paths/own_file.h"

#include <fcntl.h>

#include <cstdint>
#include <span>
#include <system_error>

#include "base/no_links.h"
#include "paths/paths.h"

namespace pagewren {

namespace fs = std::filesystem;

namespace {

// A bare name lives in the current folder.
fs::path folder_of(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

}  // namespace

OwnFile::OwnFile(fs::path path) : path_(std::move(path)) {
  (void)resolved();
  // Cleanup runs only when the folder already existed and could be resolved.
  if (resolved_) remove_leftover_siblings(*resolved_);
}

const fs::path& OwnFile::resolved() const {
  // Retried on every call until the folder exists; a path without a file name is never resolved.
  if (!resolved_ && path_.has_filename()) {
    if (auto folder = canonical_path(folder_of(path_))) resolved_ = *folder / path_.filename();
  }
  return resolved_ ? *resolved_ : path_;
}

std::optional<std::string> OwnFile::read(std::size_t limit) const {
  const fs::path& file = resolved();
  auto folder = open_without_links(folder_of(file), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (!folder || !file.has_filename()) return std::nullopt;
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::openat(folder->get(), file.filename().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return read_own_file(FileDescriptor(fd), limit);
}

Status OwnFile::write(std::string_view text) const {
  std::error_code ignored;
  // Errors are ignored here and surface from write_atomically; since resolved() runs afterwards, a
  // folder made now gets resolved on this call.
  fs::create_directories(folder_of(path_), ignored);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return write_atomically(resolved(), std::span(bytes, text.size()), Permissions::Own);
}

}  // namespace pagewren
