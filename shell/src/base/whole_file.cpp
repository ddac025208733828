#include "base/whole_file.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>

#include "base/bulk_memory.h"
#include "base/os_error.h"

namespace pagewren {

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

ExactRead read_exactly_at(int fd, std::uint8_t* data, std::size_t size, const WholeFill& fill) {
  const ExactRead filled = fill ? fill(fd, data, size) : fill_at(fd, data, 0, size);
  if (filled.outcome != ExactRead::Outcome::Read) return filled;
  std::uint8_t beyond = 0;
  for (;;) {
    const ssize_t count = ::pread(fd, &beyond, 1, static_cast<off_t>(size));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return {ExactRead::Outcome::Failed, errno};
    return {count == 0 ? ExactRead::Outcome::Read : ExactRead::Outcome::Changed};
  }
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

}  // namespace pagewren
