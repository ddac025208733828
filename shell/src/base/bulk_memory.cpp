#include "base/bulk_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace pagewren {
namespace {

// Threads for one buffer: past four the copy is bound by memory bandwidth.
constexpr std::size_t kMaxParts = 4;

std::size_t parts_for(std::size_t size) {
  if (size < kSplitFrom) return 1;
  return std::min(kMaxParts, size / (kSplitFrom / 2));
}

}  // namespace

void advise_huge_pages(void* data, std::size_t size) {
  if (size < kHugePageSize) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePageSize - 1) & ~(kHugePageSize - 1);
  const std::uintptr_t end = (start + size) & ~(kHugePageSize - 1);
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void in_parts(std::size_t size, const std::function<void(std::size_t offset, std::size_t length)>& part) {
  const std::size_t parts = parts_for(size);
  const std::size_t step = (size / parts + kHugePageSize - 1) & ~(kHugePageSize - 1);
  std::vector<std::thread> others;
  for (std::size_t offset = step; offset < size; offset += step) {
    const std::size_t length = std::min(step, size - offset);
    try {
      others.emplace_back(part, offset, length);
    } catch (const std::system_error&) {
      part(offset, length);  // no thread to be had: this one does it
    }
  }
  part(0, std::min(step, size));
  for (auto& thread : others) thread.join();
}

}  // namespace pagewren
