/*
 * Splits a large fill into huge-page-aligned ranges that run on several threads. in_parts puts the
 * ranges into a shared Parts, offers every index but the first to the RunElsewhere, then sweeps
 * every index itself and waits. Parts lets only the first taker of an index run it, so each range
 * runs exactly once.
 */
#include "base/bulk_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace pagewren {
namespace {

// Threads for one buffer: past four the copy is bound by memory bandwidth.
constexpr std::size_t kMaxParts = 4;

// Example: 20 MiB gives 20 / 8 = 2 parts, and 40 MiB gives 5, capped to 4; anything under 16 MiB
// stays one part.
std::size_t parts_for(std::size_t size) {
  if (size < kSplitFrom) return 1;
  return std::min(kMaxParts, size / (kSplitFrom / 2));
}

struct Range {
  std::size_t offset;
  std::size_t length;
};

// The parts of one fill, shared with the jobs offered for them: a part runs
// once, on whichever thread takes it first; a job that comes too late finds
// its part taken and touches nothing else.
class Parts {
 public:
  Parts(std::vector<Range> ranges, const std::function<void(std::size_t, std::size_t)>& part)
      : ranges_(std::move(ranges)), taken_(ranges_.size(), false), part_(&part) {}

  std::size_t count() const { return ranges_.size(); }

  // The claim happens under the lock and the part itself outside it, so parts on different threads
  // run concurrently.
  void run(std::size_t index) {
    {
      std::lock_guard lock(mutex_);
      if (taken_[index]) return;
      taken_[index] = true;
      ++running_;
    }
    (*part_)(ranges_[index].offset, ranges_[index].length);
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }

  void wait_until_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  const std::vector<Range> ranges_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<bool> taken_;
  std::size_t running_ = 0;
  const std::function<void(std::size_t, std::size_t)>* part_;
};

}  // namespace

void advise_huge_pages(void* data, std::size_t size) {
  if (size < kHugePageSize) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Rounds the start up and the end down to a 2 MiB boundary: data at 4 KiB with size 6 MiB gives
  // [2 MiB, 6 MiB). A failing madvise is ignored.
  const std::uintptr_t first = (start + kHugePageSize - 1) & ~(kHugePageSize - 1);
  const std::uintptr_t end = (start + size) & ~(kHugePageSize - 1);
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

bool run_on_new_thread(std::function<void()> job) {
  try {
    std::thread(std::move(job)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void in_parts(std::size_t size, const std::function<void(std::size_t offset, std::size_t length)>& part,
              const RunElsewhere& elsewhere) {
  // The part size, rounded up to whole huge pages: 21 MiB in 2 parts gives 10.5 MiB, rounded to 12
  // MiB, so the ranges are {0, 12 MiB} and {12 MiB, 9 MiB}.
  const std::size_t step = (size / parts_for(size) + kHugePageSize - 1) & ~(kHugePageSize - 1);
  std::vector<Range> ranges{{0, std::min(step, size)}};
  for (std::size_t offset = step; offset < size; offset += step) ranges.push_back({offset, std::min(step, size - offset)});
  auto parts = std::make_shared<Parts>(std::move(ranges), part);
  for (std::size_t index = 1; index < parts->count() && elsewhere; ++index) {
    (void)elsewhere([parts, index] { parts->run(index); });
  }
  for (std::size_t index = 0; index < parts->count(); ++index) parts->run(index);
  // Parts begun on other threads still use `part` and the caller's buffer, so returning before
  // they finish would leave those jobs working on memory the caller may free.
  parts->wait_until_idle();
}

}  // namespace pagewren
