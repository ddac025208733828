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

// Runs `part(offset, length)` over consecutive parts covering [0, size),
// each a whole number of huge pages but the last, one part per thread (the
// calling thread takes the first); returns when every part is done. A buffer
// under `kSplitFrom` is one part.
inline constexpr std::size_t kSplitFrom = std::size_t{16} << 20;
void in_parts(std::size_t size, const std::function<void(std::size_t offset, std::size_t length)>& part);

}  // namespace pagewren
