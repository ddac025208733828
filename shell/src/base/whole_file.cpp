#include "base/whole_file.h"

#include <unistd.h>

#include <cerrno>
#include <new>

#include "base/os_error.h"

namespace pagewren {

ExactRead read_exactly_at(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t count = ::pread(fd, data + filled, size - filled, static_cast<off_t>(filled));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return {ExactRead::Outcome::Failed, errno};
    if (count == 0) return {ExactRead::Outcome::Changed};
    filled += static_cast<std::size_t>(count);
  }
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
