#include "base/no_links.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pagewren {
namespace {

Result<FileDescriptor, int> opened(int fd) {
  if (fd < 0) return Err{errno};
  return FileDescriptor(fd);
}

// The names between the slashes, without empty and "." ones.
std::vector<std::string> components_of(std::string_view path) {
  std::vector<std::string> names;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(begin, end - begin);
    if (!name.empty() && name != ".") names.emplace_back(name);
    begin = end + 1;
  }
  return names;
}

bool is_link(int parent, const std::string& name) {
  struct stat info {};
  return ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// One step of the walk, never through a link: O_NOFOLLOW refuses one with
// ELOOP, except that with O_DIRECTORY it answers ENOTDIR and with O_PATH it
// opens the link itself.
Result<FileDescriptor, int> open_step(int parent, const std::string& name, int flags, mode_t mode) {
  const int fd = ::openat(parent, name.c_str(), flags | O_NOFOLLOW, mode);
  if (fd < 0) {
    const int error = errno;
    return Err{error == ENOTDIR && is_link(parent, name) ? ELOOP : error};
  }
  FileDescriptor file(fd);
  struct stat info {};
  if ((flags & O_PATH) != 0 && ::fstat(fd, &info) == 0 && S_ISLNK(info.st_mode)) return Err{ELOOP};
  return file;
}

}  // namespace

Result<FileDescriptor, int> open_without_links(const std::filesystem::path& path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0) return FileDescriptor(static_cast<int>(fd));
  // Missing from the kernel, or refused by a system-call filter that does
  // not know it.
  if (errno == ENOSYS || errno == EPERM) return open_without_links_by_walk(path, flags, mode);
  return Err{errno};
}

Result<FileDescriptor, int> open_without_links_by_walk(const std::filesystem::path& path, int flags,
                                                       mode_t mode) {
  const std::string& text = path.native();
  if (text.empty()) return Err{ENOENT};
  const std::vector<std::string> names = components_of(text);
  FileDescriptor folder;  // none: the working folder
  if (text.front() == '/') {
    auto root = opened(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) return root;
    folder = std::move(root).value();
  }
  const auto at = [&] { return folder.valid() ? folder.get() : AT_FDCWD; };
  if (names.empty()) return opened(::openat(at(), ".", flags, mode));
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    auto next = open_step(at(), names[i], O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (!next) return next;
    folder = std::move(next).value();
  }
  // A trailing slash asks for a folder.
  return open_step(at(), names.back(), flags | (text.back() == '/' ? O_DIRECTORY : 0), mode);
}

}  // namespace pagewren
