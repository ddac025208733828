#pragma once
// Filling large fresh buffers at memory speed: most of the cost of a first
// write to fresh memory is the page faults, so a large buffer gets huge pages
// for its aligned interior and its work is split across a few threads.
#include <cstddef>
#include <functional>

namespace pagewren {

inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// Asks for huge pages over the whole 2 MiB pages inside [data, data + size)
// of a private or shared mapping. Does nothing for a smaller buffer, or where
// the kernel refuses.
void advise_huge_pages(void* data, std::size_t size);

// Hands `job` to another thread and gives true, or gives false when no
// thread can take it. The job may run after its caller stopped waiting.
using RunElsewhere = std::function<bool(std::function<void()> job)>;

// A thread of its own for each job (for benchmarks and tests; a long-lived
// process offers a bounded pool instead).
bool run_on_new_thread(std::function<void()> job);

// Runs `part(offset, length)` over consecutive parts covering [0, size),
// each a whole number of huge pages but the last. Every part but the first
// is offered to `elsewhere`; the calling thread runs the first, then every
// part that no other thread has begun yet, and returns when every part is
// done. So a busy or empty pool slows the fill down but never stalls it. A
// buffer under `kSplitFrom` is one part.
inline constexpr std::size_t kSplitFrom = std::size_t{16} << 20;
void in_parts(std::size_t size, const std::function<void(std::size_t offset, std::size_t length)>& part,
              const RunElsewhere& elsewhere);

}  // namespace pagewren
