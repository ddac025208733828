#pragma once
// A regular file opened to be read whole, with the length it had when it
// was checked. Whoever reads it takes exactly that many bytes from its
// start and counts any other length as a failed read, so a file that
// changes under the read is never answered torn or cut short.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/file_descriptor.h"
#include "base/result.h"

namespace pagewren {

struct WholeFile {
  std::shared_ptr<const FileDescriptor> file;
  std::uint64_t size = 0;
  std::string read_failed;     // a failed read's sentence, before its reason
  std::string changed_reason;  // the reason when the length is no longer `size`
};

struct ExactRead {
  enum class Outcome { Read, Changed, Failed };
  Outcome outcome = Outcome::Read;
  int error = 0;  // Failed: the errno
};

// Reads `size` bytes of `fd` from `offset` into `data`; a file that ends
// sooner counts as changed. Leaves the descriptor's offset alone.
ExactRead fill_at(int fd, std::uint8_t* data, std::size_t offset, std::size_t size);

// How `read_exactly_at` fills its buffer from offset 0. The default is one
// `fill_at` on the calling thread.
using WholeFill = std::function<ExactRead(int fd, std::uint8_t* data, std::size_t size)>;

// A fill for a large fresh buffer: huge pages advised, the parts read on
// several threads (bulk_memory).
ExactRead fill_in_parts(int fd, std::uint8_t* data, std::size_t size);

// Reads `size` bytes of `fd` from offset 0 into `data` with `fill` and
// checks that no byte follows them. Leaves the descriptor's offset alone.
ExactRead read_exactly_at(int fd, std::uint8_t* data, std::size_t size, const WholeFill& fill = {});

// The sentence for a read that did not give exactly the file's bytes.
std::string failed_read_sentence(const WholeFile& file, const ExactRead& read);

// The file's bytes in a fresh buffer, or the sentence.
Result<std::vector<std::uint8_t>> read_whole(const WholeFile& file);

}  // namespace pagewren
