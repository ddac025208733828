#include "base/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>

#include "base/bulk_memory.h"
#include "base/os_error.h"

namespace pagewren {
namespace {

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether nothing was written to the file between the two looks at it.
bool unchanged(const struct stat& before, const struct stat& after) {
  return before.st_size == after.st_size && same_time(before.st_mtim, after.st_mtim) &&
         same_time(before.st_ctim, after.st_ctim);
}

// Waits for a write to the file that is under way: the file systems that
// lock a file for each write take that lock, shared, to look for data. A
// write begins by setting the file's times, so one that set them before the
// first look ends before the read begins; any later one sets them anew.
void wait_for_a_write_under_way(int fd) { (void)::lseek(fd, 0, SEEK_DATA); }

}  // namespace

ExactRead fill_at(int fd, std::uint8_t* data, std::size_t offset, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t count = ::pread(fd, data + filled, size - filled, static_cast<off_t>(offset + filled));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return {ExactRead::Outcome::Failed, errno};
    if (count == 0) return {ExactRead::Outcome::Changed};
    filled += static_cast<std::size_t>(count);
  }
  return {};
}

ExactRead fill_in_parts(int fd, std::uint8_t* data, std::size_t size) {
  advise_huge_pages(data, size);
  std::mutex mutex;
  ExactRead worst;
  in_parts(size, [&](std::size_t offset, std::size_t length) {
    const ExactRead part = fill_at(fd, data + offset, offset, length);
    std::lock_guard lock(mutex);
    // An error outweighs a change, which outweighs success.
    if (part.outcome != ExactRead::Outcome::Read && worst.outcome != ExactRead::Outcome::Failed) {
      worst = part;
    }
  });
  return worst;
}

// Whether a byte follows the first `size` of the file.
static ExactRead nothing_beyond(int fd, std::size_t size) {
  std::uint8_t beyond = 0;
  for (;;) {
    const ssize_t count = ::pread(fd, &beyond, 1, static_cast<off_t>(size));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return {ExactRead::Outcome::Failed, errno};
    return {count == 0 ? ExactRead::Outcome::Read : ExactRead::Outcome::Changed};
  }
}

ExactRead read_exactly_at(int fd, std::uint8_t* data, std::size_t size, const WholeFill& fill) {
  struct stat before {};
  if (::fstat(fd, &before) != 0) return {ExactRead::Outcome::Failed, errno};
  if (static_cast<std::uint64_t>(before.st_size) != size) return {ExactRead::Outcome::Changed};
  wait_for_a_write_under_way(fd);
  const ExactRead filled = fill ? fill(fd, data, size) : fill_at(fd, data, 0, size);
  if (filled.outcome != ExactRead::Outcome::Read) return filled;
  const ExactRead beyond = nothing_beyond(fd, size);
  if (beyond.outcome != ExactRead::Outcome::Read) return beyond;
  struct stat after {};
  if (::fstat(fd, &after) != 0) return {ExactRead::Outcome::Failed, errno};
  return {unchanged(before, after) ? ExactRead::Outcome::Read : ExactRead::Outcome::Changed};
}

std::string failed_read_sentence(const WholeFile& file, const ExactRead& read) {
  return file.read_failed +
         (read.outcome == ExactRead::Outcome::Changed ? file.changed_reason : os_error_text(read.error));
}

Result<std::vector<std::uint8_t>> read_whole(const WholeFile& file) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(file.size);
  } catch (const std::bad_alloc&) {
    return err(failed_read_sentence(file, {ExactRead::Outcome::Failed, ENOMEM}));
  }
  const ExactRead read = read_exactly_at(file.file->get(), bytes.data(), bytes.size());
  if (read.outcome != ExactRead::Outcome::Read) return err(failed_read_sentence(file, read));
  return bytes;
}

std::optional<std::string> read_own_file(const std::filesystem::path& path, std::size_t limit) {
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  return read_own_file(FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), limit);
}

std::optional<std::string> read_own_file(FileDescriptor file, std::size_t limit) {
  if (!file.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit) return std::nullopt;
  try {
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    auto* data = reinterpret_cast<std::uint8_t*>(text.data());
    const ExactRead read = read_exactly_at(file.get(), data, text.size());
    if (read.outcome != ExactRead::Outcome::Read) return std::nullopt;
    return text;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace pagewren
