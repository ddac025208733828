// Reads split into parts on several threads give exactly the file's bytes,
// and a file that changed or cannot be read is reported as the whole read
// would be.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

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

// Ways for a fill to get its other threads: a thread for each part, none at
// all, and a pool so busy that its workers come only after the fill is over.
struct Runners {
  std::vector<std::function<void()>> late;
  std::vector<std::pair<const char*, RunElsewhere>> all() {
    return {{"new threads", run_on_new_thread},
            {"no worker", [](std::function<void()>) { return false; }},
            {"late workers", [this](std::function<void()> job) {
               late.push_back(std::move(job));
               return true;
             }}};
  }
};

TEST(BulkRead, EverySizeAroundTheHugePageAndPartBoundariesArrivesByteExact) {
  TempDir dir;
  Runners runners;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1,
                                 kSplitFrom - 1, kSplitFrom, 24 * kMiB + 3, 40 * kMiB + 4097}) {
    const auto path = write_pattern(dir, size);
    const auto expected = pattern(size);
    for (const auto& [name, elsewhere] : runners.all()) {
      FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      FreshMemory memory(size);
      const ExactRead read = read_exactly_at(file.get(), memory.data(), size,
                                             [&](int fd, std::uint8_t* data, std::size_t length) {
                                               return fill_in_parts(fd, data, length, elsewhere);
                                             });
      ASSERT_EQ(read.outcome, ExactRead::Outcome::Read) << size << ", " << name;
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), memory.data())) << size << ", " << name;
    }
    // A worker that comes after the fill is over finds its part done.
    for (auto& job : std::exchange(runners.late, {})) job();
    fs::remove(path);
  }
}

// The parts run one after another on this thread, the first one last; a
// change comes just before the part of a given index (1 is the first one
// offered) and another just after it, so that only that part meets the
// file as the first change left it.
RunElsewhere changing_around_part(int index, std::function<void()> before, std::function<void()> after) {
  auto offered = std::make_shared<int>(0);
  return [=](std::function<void()> job) {
    const bool this_one = ++*offered == index;
    if (this_one) before();
    job();
    if (this_one) after();
    return true;
  };
}

TEST(BulkRead, AFileChangedDuringTheFillIsReportedByThePartThatMetIt) {
  TempDir dir;
  const std::size_t size = 40 * kMiB + 3;  // four parts
  struct Case {
    const char* name;
    int part;
    std::size_t length_in_the_part;
    std::size_t length_after_it;
    ExactRead::Outcome fill;  // what the fill itself gives
    ExactRead read;           // and the whole read
  };
  using O = ExactRead::Outcome;
  using C = ExactRead::Change;
  const Case cases[] = {
      {"shrunk in the last part", 3, size - 1, size - 1, O::Changed, {O::Changed, C::Length}},
      {"shrunk into the first part", 1, kMiB, kMiB, O::Changed, {O::Changed, C::Length}},
      // Its length is back by the end: only the part that met the short file
      // knows (the times would tell too, but not on a kernel that stamps
      // coarsely).
      {"shrunk and grown back around the last part", 3, size - kMiB, size, O::Changed, {O::Changed, C::Length}},
      {"shrunk and grown back around a middle part", 2, kMiB, size, O::Changed, {O::Changed, C::Length}},
      // No part can see it; the read looks past the end.
      {"grown", 2, size + 1, size + 1, O::Read, {O::Changed, C::Length}},
  };
  for (const Case& c : cases) {
    const auto path = write_pattern(dir, size);
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    FreshMemory memory(size);
    const RunElsewhere elsewhere = changing_around_part(
        c.part, [&] { fs::resize_file(path, c.length_in_the_part); }, [&] { fs::resize_file(path, c.length_after_it); });
    ExactRead filled;
    const ExactRead read = read_exactly_at(file.get(), memory.data(), size,
                                           [&](int fd, std::uint8_t* data, std::size_t length) {
                                             return filled = fill_in_parts(fd, data, length, elsewhere);
                                           });
    EXPECT_EQ(filled.outcome, c.fill) << c.name;
    EXPECT_EQ(read.outcome, c.read.outcome) << c.name;
    EXPECT_EQ(read.change, c.read.change) << c.name;
    fs::remove(path);
  }
  // A folder of the length asked for: the length check passes and the read itself fails.
  FileDescriptor folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  ASSERT_EQ(::fstat(folder.get(), &info), 0);
  const auto folder_size = static_cast<std::size_t>(info.st_size);
  FreshMemory memory(folder_size);
  const ExactRead read = read_exactly_at(folder.get(), memory.data(), folder_size,
                                         [](int fd, std::uint8_t* data, std::size_t length) {
                                           return fill_in_parts(fd, data, length, run_on_new_thread);
                                         });
  EXPECT_EQ(read.outcome, ExactRead::Outcome::Failed);
  EXPECT_EQ(read.error, EISDIR);
}

}  // namespace
}  // namespace pagewren
