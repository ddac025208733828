#include "base/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <thread>

#include "base/bulk_memory.h"
#include "base/os_error.h"

namespace pagewren {
namespace {

using std::chrono::nanoseconds;

// Tries of a read whose file's times cannot be trusted yet.
constexpr int kTries = 4;

nanoseconds since_epoch(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + nanoseconds(time.tv_nsec);
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

ExactRead changed(ExactRead::Change change) { return {ExactRead::Outcome::Changed, change}; }
ExactRead failed(int error) { return ExactRead::failure(error); }

// What was written to the file between the two looks at it, if anything.
std::optional<ExactRead::Change> change_between(const struct stat& before, const struct stat& after) {
  if (before.st_size != after.st_size) return ExactRead::Change::Length;
  if (!same_time(before.st_mtim, after.st_mtim)) return ExactRead::Change::Content;
  if (!same_time(before.st_ctim, after.st_ctim)) return ExactRead::Change::Status;
  return std::nullopt;
}

// The racy-timestamp rule of version-control indexes: a write stamps the
// file with the clock's time cut to the granule, so a change made at any
// time from `start` to `end` leaves times in [start - granule, end]. When
// either of the file's times lies there, such a change could have left it as
// it was, and a read that began at `start` proves nothing by seeing it
// unchanged. Times outside it (older, or set into the future) would move.
bool could_be_restamped(const struct stat& info, nanoseconds start, nanoseconds end, nanoseconds granule) {
  auto inside = [&](const timespec& time) {
    const nanoseconds at = since_epoch(time);
    return at >= start - granule && at <= end;
  };
  return inside(info.st_mtim) || inside(info.st_ctim);
}

// How long until the clock is past the granule of the file's later time.
nanoseconds until_past(const struct stat& info, nanoseconds now, nanoseconds granule) {
  const nanoseconds latest = std::max(since_epoch(info.st_mtim), since_epoch(info.st_ctim));
  return std::clamp(latest + granule - now + nanoseconds(1), nanoseconds(1), granule);
}

// Waits for the one write() call to the file that may be under way, on the
// file systems whose SEEK_DATA takes the lock that a write holds: ext4 and
// btrfs take it shared, tmpfs exclusive. Such a write set the file's times
// as it began, so had it begun less than a granule before the read, the
// racy rule sees it; one that began earlier might still be copying its
// bytes in, and this wait lets it finish. It covers nothing more: not XFS
// (whose SEEK_DATA takes no lock), not a writer that writes in several
// calls (it is free between them; its later calls stamp the file anew, which
// the check after the read sees), and not a write through a shared mapping.
void wait_for_a_write_under_way(int fd) { (void)::lseek(fd, 0, SEEK_DATA); }

// Whether a byte follows the first `size` of the file.
ExactRead nothing_beyond(int fd, std::size_t size) {
  std::uint8_t beyond = 0;
  for (;;) {
    const ssize_t count = ::pread(fd, &beyond, 1, static_cast<off_t>(size));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failed(errno);
    return count == 0 ? ExactRead{} : changed(ExactRead::Change::Length);
  }
}

nanoseconds kernel_tick() {
  timespec resolution{};
  if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return std::chrono::milliseconds(10);
  return std::max(since_epoch(resolution), nanoseconds(1));
}

}  // namespace

const FileClock& system_file_clock() {
  static const FileClock clock{
      [](int fd, struct stat& info) { return ::fstat(fd, &info); },
      [] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now;
      },
      [tick = kernel_tick()](const struct stat& info) -> nanoseconds {
        if (info.st_mtim.tv_nsec == 0 && info.st_ctim.tv_nsec == 0) return std::chrono::seconds(2);
        return tick;
      },
      [](nanoseconds wait) { std::this_thread::sleep_for(wait); }};
  return clock;
}

ExactRead fill_at(int fd, std::uint8_t* data, std::size_t offset, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t count = ::pread(fd, data + filled, size - filled, static_cast<off_t>(offset + filled));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failed(errno);
    if (count == 0) return changed(ExactRead::Change::Length);
    filled += static_cast<std::size_t>(count);
  }
  return {};
}

ExactRead fill_in_parts(int fd, std::uint8_t* data, std::size_t size, const RunElsewhere& elsewhere) {
  advise_huge_pages(data, size);
  std::mutex mutex;
  ExactRead worst;
  in_parts(
      size,
      [&](std::size_t offset, std::size_t length) {
        const ExactRead part = fill_at(fd, data + offset, offset, length);
        std::lock_guard lock(mutex);
        // An error outweighs a change, which outweighs success.
        if (part.outcome != ExactRead::Outcome::Read && worst.outcome != ExactRead::Outcome::Failed) {
          worst = part;
        }
      },
      elsewhere);
  return worst;
}

ExactRead read_exactly_at(int fd, std::uint8_t* data, std::size_t size, const WholeFill& fill,
                          const FileClock& clock) {
  for (int attempt = 0; attempt < kTries; ++attempt) {
    // The start is taken before the first look: any write after that look
    // is stamped no earlier than a granule before it.
    const nanoseconds start = since_epoch(clock.now());
    struct stat before {};
    if (clock.look(fd, before) != 0) return failed(errno);
    if (static_cast<std::uint64_t>(before.st_size) != size) return changed(ExactRead::Change::Length);
    const nanoseconds granule = clock.granularity(before);
    if (could_be_restamped(before, start, start, granule)) {
      clock.sleep(until_past(before, start, granule));
      continue;
    }
    wait_for_a_write_under_way(fd);
    const ExactRead filled = fill ? fill(fd, data, size) : fill_at(fd, data, 0, size);
    if (filled.outcome != ExactRead::Outcome::Read) return filled;
    const ExactRead beyond = nothing_beyond(fd, size);
    if (beyond.outcome != ExactRead::Outcome::Read) return beyond;
    struct stat after {};
    if (clock.look(fd, after) != 0) return failed(errno);
    if (auto change = change_between(before, after)) return changed(*change);
    const nanoseconds end = since_epoch(clock.now());
    if (!could_be_restamped(before, start, end, granule)) return {};
    clock.sleep(until_past(before, end, granule));
  }
  return changed(ExactRead::Change::Writing);
}

std::string failed_read_sentence(const WholeFile& file, const ExactRead& read) {
  const ReadReasons& reasons = file.reasons;
  if (read.outcome == ExactRead::Outcome::Failed) {
    return file.read_failed + (read.error == ESTALE ? reasons.swapped : os_error_text(read.error));
  }
  switch (read.change) {
    case ExactRead::Change::Length: return file.read_failed + reasons.length;
    case ExactRead::Change::Content: return file.read_failed + reasons.content;
    case ExactRead::Change::Status: return file.read_failed + reasons.status;
    case ExactRead::Change::Writing: return file.read_failed + reasons.writing;
  }
  return file.read_failed + reasons.length;
}

Result<std::vector<std::uint8_t>> read_whole(const WholeFile& file) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(file.size);
  } catch (const std::bad_alloc&) {
    return err(failed_read_sentence(file, failed(ENOMEM)));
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
