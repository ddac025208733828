// Reads split into parts on several threads give exactly the file's bytes,
// and a file that changed or cannot be read is reported as the whole read
// would be.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/bulk_memory.h"
#include "base/file_descriptor.h"
#include "base/whole_file.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = 2463534242u;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state);
  }
  return bytes;
}

fs::path write_pattern(const TempDir& dir, std::size_t size) {
  const auto path = dir / ("p-" + std::to_string(size));
  const auto bytes = pattern(size);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

// A fresh mapping, as a large array gets it, placed off the huge page grid.
struct FreshMemory {
  explicit FreshMemory(std::size_t size) : size(size + 2 * kHugePageSize) {
    void* mapped = mmap(nullptr, this->size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(mapped, MAP_FAILED);
    base = static_cast<std::uint8_t*>(mapped);
  }
  ~FreshMemory() { munmap(base, size); }
  std::uint8_t* data() const { return base + 3 * 4096; }
  std::uint8_t* base;
  std::size_t size;
};

TEST(BulkRead, EverySizeAroundTheHugePageAndPartBoundariesArrivesByteExact) {
  TempDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1,
                                 kSplitFrom - 1, kSplitFrom, 24 * kMiB + 3, 40 * kMiB + 4097}) {
    const auto path = write_pattern(dir, size);
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    FreshMemory memory(size);
    const ExactRead read = read_exactly_at(file.get(), memory.data(), size, fill_in_parts);
    ASSERT_EQ(read.outcome, ExactRead::Outcome::Read) << size;
    const auto expected = pattern(size);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), memory.data())) << size;
    fs::remove(path);
  }
}

TEST(BulkRead, AChangedOrUnreadableFileIsReportedAsTheWholeReadWouldBe) {
  TempDir dir;
  const std::size_t size = 40 * kMiB + 3;
  struct Case {
    const char* name;
    std::size_t file_size;
    ExactRead::Outcome outcome;
  };
  for (const Case& c : {Case{"shrunk in the last part", size - 1, ExactRead::Outcome::Changed},
                        Case{"shrunk into the first part", kMiB, ExactRead::Outcome::Changed},
                        Case{"grown", size + 1, ExactRead::Outcome::Changed}}) {
    const auto path = write_pattern(dir, c.file_size);
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    FreshMemory memory(size);
    EXPECT_EQ(read_exactly_at(file.get(), memory.data(), size, fill_in_parts).outcome, c.outcome) << c.name;
  }
  // A folder of the length asked for: the length check passes and the read itself fails.
  FileDescriptor folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  ASSERT_EQ(::fstat(folder.get(), &info), 0);
  const auto folder_size = static_cast<std::size_t>(info.st_size);
  FreshMemory memory(folder_size);
  const ExactRead read = read_exactly_at(folder.get(), memory.data(), folder_size, fill_in_parts);
  EXPECT_EQ(read.outcome, ExactRead::Outcome::Failed);
  EXPECT_EQ(read.error, EISDIR);
}

}  // namespace
}  // namespace pagewren
