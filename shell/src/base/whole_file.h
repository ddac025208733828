#pragma once
// A regular file opened to be read whole, with the length it had when it
// was checked. Whoever reads it takes exactly that many bytes from its
// start and counts any other length, or a file written to during the read,
// as a failed read, so a file that changes under the read is never answered
// torn or cut short.
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bulk_memory.h"
#include "base/file_descriptor.h"
#include "base/result.h"

namespace pagewren {

// The reasons that follow a failed read's sentence, one for each way the
// file can change under the read; a system error gives its own text.
struct ReadReasons {
  std::string length;   // its length changed
  std::string content;  // the same length, but written to
  std::string status;   // only its change time moved: its mode, links or times were changed
  std::string writing;  // written to again and again, so never read whole
  std::string swapped;  // another file stands where it was (ESTALE)
};

struct WholeFile {
  std::shared_ptr<const FileDescriptor> file;
  std::uint64_t size = 0;
  std::string read_failed;  // a failed read's sentence, before its reason
  ReadReasons reasons;
};

struct ExactRead {
  enum class Outcome { Read, Changed, Failed };
  enum class Change { Length, Content, Status, Writing };  // what a changed read saw
  Outcome outcome = Outcome::Read;
  Change change = Change::Length;
  int error = 0;  // Failed: the errno

  static ExactRead failure(int error) { return {Outcome::Failed, Change::Length, error}; }
};

// How a whole read looks at its file and at the time: the file's metadata,
// the clock the file system stamps its times from, how coarse those stamps
// can be for this file, and a wait. Tests play a kernel with coarse
// timestamps through it.
struct FileClock {
  std::function<int(int fd, struct stat& info)> look;
  std::function<timespec()> now;
  std::function<std::chrono::nanoseconds(const struct stat& info)> granularity;
  std::function<void(std::chrono::nanoseconds)> sleep;
};

// fstat, the real-time clock, the kernel's tick (two seconds for a file
// whose times carry no fraction of a second, as FAT's do), and a sleep.
const FileClock& system_file_clock();

// Reads `size` bytes of `fd` from `offset` into `data`; a file that ends
// sooner counts as changed. Leaves the descriptor's offset alone.
ExactRead fill_at(int fd, std::uint8_t* data, std::size_t offset, std::size_t size);

// How `read_exactly_at` fills its buffer from offset 0. The default is one
// `fill_at` on the calling thread.
using WholeFill = std::function<ExactRead(int fd, std::uint8_t* data, std::size_t size)>;

// A fill for a large fresh buffer: huge pages advised, the parts read on
// the threads `elsewhere` offers and on the calling one (bulk_memory). A
// part that finds the file changed or unreadable makes the whole fill so.
ExactRead fill_in_parts(int fd, std::uint8_t* data, std::size_t size, const RunElsewhere& elsewhere);

// Reads `size` bytes of `fd` from offset 0 into `data` with `fill` and
// checks that no byte follows them and that the file's length, modification
// and change times are the same before and after the read. Times that a
// write during the read could have left as they were (stamped less than a
// granule before the read began) are not trusted: the read waits for the
// clock to pass them and begins again, a few times at most. Reads with
// pread: the descriptor's offset means nothing to it (and may move).
ExactRead read_exactly_at(int fd, std::uint8_t* data, std::size_t size, const WholeFill& fill = {},
                          const FileClock& clock = system_file_clock());

// The sentence for a read that did not give exactly the file's bytes.
std::string failed_read_sentence(const WholeFile& file, const ExactRead& read);

// The file's bytes in a fresh buffer, or the sentence.
Result<std::vector<std::uint8_t>> read_whole(const WholeFile& file);

// The largest file that the shell keeps for itself (its state files).
inline constexpr std::size_t kOwnFileLimit = 4 * 1024 * 1024;

// The text of a file that the shell keeps for itself, or none when it cannot
// be read: missing, not a regular file (a folder, a FIFO, a device, also
// behind a link), longer than `limit`, changed while read, or a failed read.
// Never waits on the open and never throws; a file written in the last
// timestamp granule waits that granule out (read_exactly_at).
std::optional<std::string> read_own_file(const std::filesystem::path& path,
                                         std::size_t limit = kOwnFileLimit);
// The same for a file opened already, non-blocking (none when not valid).
std::optional<std::string> read_own_file(FileDescriptor file, std::size_t limit = kOwnFileLimit);

}  // namespace pagewren
