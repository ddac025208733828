#pragma once
// A regular file opened to be read whole, with the length it had when it
// was checked. Whoever reads it takes exactly that many bytes from its
// start and counts any other length, or a file written to during the read,
// as a failed read, so a file that changes under the read is never answered
// torn or cut short.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_descriptor.h"
#include "base/result.h"

namespace pagewren {

struct WholeFile {
  std::shared_ptr<const FileDescriptor> file;
  std::uint64_t size = 0;
  std::string read_failed;     // a failed read's sentence, before its reason
  std::string changed_reason;  // the reason when the file changed under the read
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
// checks that no byte follows them and that the file's length, modification
// and change times are the same before and after the read. Reads with
// pread: the descriptor's offset means nothing to it (and may move).
ExactRead read_exactly_at(int fd, std::uint8_t* data, std::size_t size, const WholeFill& fill = {});

// The sentence for a read that did not give exactly the file's bytes.
std::string failed_read_sentence(const WholeFile& file, const ExactRead& read);

// The file's bytes in a fresh buffer, or the sentence.
Result<std::vector<std::uint8_t>> read_whole(const WholeFile& file);

// The largest file that the shell keeps for itself (its state files).
inline constexpr std::size_t kOwnFileLimit = 4 * 1024 * 1024;

// The text of a file that the shell keeps for itself, or none when it cannot
// be read: missing, not a regular file (a folder, a FIFO, a device, also
// behind a link), longer than `limit`, changed while read, or a failed read.
// Never waits on the open and never throws.
std::optional<std::string> read_own_file(const std::filesystem::path& path,
                                         std::size_t limit = kOwnFileLimit);
// The same for a file opened already, non-blocking (none when not valid).
std::optional<std::string> read_own_file(FileDescriptor file, std::size_t limit = kOwnFileLimit);

}  // namespace pagewren
