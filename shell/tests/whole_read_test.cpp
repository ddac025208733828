// A whole read trusts a file's unchanged times only when a write during the
// read would have moved them, and a read that failed says what happened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/file_descriptor.h"
#include "base/os_error.h"
#include "base/whole_file.h"
#include "host/routing.h"
#include "support/shell_harness.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using testing::ShellHarness;
using testing::TempDir;

using O = ExactRead::Outcome;
using C = ExactRead::Change;

timespec timespec_of(nanoseconds at) {
  return {static_cast<time_t>(at.count() / 1'000'000'000), static_cast<long>(at.count() % 1'000'000'000)};
}

// A kernel that stamps files coarsely, as 6.1 does: a write stamps the
// file's modification and change times with the clock cut to a 4 ms granule,
// so two writes in one granule leave the same times. The bytes are the real
// file's; the clock moves only when the reader sleeps.
class CoarseKernel {
 public:
  static constexpr nanoseconds kGranule = 4ms;

  CoarseKernel(const fs::path& path, nanoseconds now, nanoseconds stamped)
      : writer_(::open(path.c_str(), O_WRONLY | O_CLOEXEC)), now_(now), stamp_(stamped) {}

  void write(const std::string& bytes) {
    ASSERT_EQ(::pwrite(writer_.get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    stamp_ = now_ / kGranule * kGranule;
  }

  // Writes `bytes` each time the reader wakes from a sleep.
  void rewrite_on_waking(std::string bytes) { rewrite_on_waking_ = std::move(bytes); }
  int sleeps() const { return sleeps_; }

  FileClock clock() {
    return {[this](int fd, struct stat& info) {
              if (::fstat(fd, &info) != 0) return -1;
              info.st_mtim = info.st_ctim = timespec_of(stamp_);
              return 0;
            },
            [this] { return timespec_of(now_); }, [](const struct stat&) { return kGranule; },
            [this](nanoseconds wait) {
              now_ += wait;
              ++sleeps_;
              if (!rewrite_on_waking_.empty()) write(rewrite_on_waking_);
            }};
  }

 private:
  FileDescriptor writer_;
  nanoseconds now_;
  nanoseconds stamp_;
  std::string rewrite_on_waking_;
  int sleeps_ = 0;
};

TEST(WholeRead, TimesStampedWithinAGranuleOfTheStartAreNotTrustedUntilTheClockPassesThem) {
  constexpr std::size_t kSize = 64 * 1024;
  const std::string first(kSize, 'A');
  const std::string second(kSize, 'B');
  const nanoseconds tick = 1'800'000'000s;  // a granule's start
  struct Case {
    const char* name;
    nanoseconds stamped;        // when the file was last written
    bool rewritten_in_the_fill; // once, between the two halves of the first fill
    bool rewritten_on_waking;
    ExactRead read;
    int sleeps;
  };
  const Case cases[] = {
      // The rewrite falls in the granule of the last write: the times stay,
      // and only the rule keeps the two halves from being answered as one.
      {"written in the granule the read starts in, rewritten during it", tick, true, false, {O::Changed, C::Content}, 1},
      {"written in the granule the read starts in, then left alone", tick, false, false, {O::Read}, 1},
      {"written granules before, rewritten during the read", tick - 1s, true, false, {O::Changed, C::Content}, 0},
      {"written granules before, then left alone", tick - 1s, false, false, {O::Read}, 0},
      {"written again whenever the reader waits", tick, false, true, {O::Changed, C::Writing}, 4},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path path = dir.write("a.hwp", first);
    CoarseKernel kernel(path, tick + 1ms, c.stamped);
    if (c.rewritten_on_waking) kernel.rewrite_on_waking(second);
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    bool rewritten = false;
    auto halves = [&](int fd, std::uint8_t* data, std::size_t size) {
      const ExactRead head = fill_at(fd, data, 0, size / 2);
      if (c.rewritten_in_the_fill && !std::exchange(rewritten, true)) kernel.write(second);
      const ExactRead tail = fill_at(fd, data + size / 2, size / 2, size - size / 2);
      return head.outcome != O::Read ? head : tail;
    };
    std::string bytes(kSize, '\0');
    const ExactRead read = read_exactly_at(file.get(), reinterpret_cast<std::uint8_t*>(bytes.data()), kSize,
                                           halves, kernel.clock());
    EXPECT_EQ(read.outcome, c.read.outcome) << c.name;
    if (read.outcome == O::Changed) EXPECT_EQ(read.change, c.read.change) << c.name;
    if (read.outcome == O::Read) EXPECT_TRUE(bytes == first) << c.name << ": not the first version whole";
    EXPECT_EQ(kernel.sleeps(), c.sleeps) << c.name;
  }
}

// What happened to a granted document during its read, as the page is told.
TEST(WholeRead, EachWayAReadFailsHasItsOwnSentence) {
  const std::string failed = "파일을 읽지 못했어요: ";
  struct Case {
    const char* name;
    // Done to the file between the two halves of the fill, through its name
    // or its writer; or what the second half gives instead of reading.
    std::function<void(const fs::path&, int writer)> change;
    std::optional<ExactRead> instead;
    std::string sentence;
  };
  const Case cases[] = {
      {"shrunk", [](const fs::path& path, int) { fs::resize_file(path, 10); }, std::nullopt,
       failed + "읽는 동안 파일의 길이가 바뀌었어요."},
      {"grown", [](const fs::path& path, int) { fs::resize_file(path, 1 << 20); }, std::nullopt,
       failed + "읽는 동안 파일의 길이가 바뀌었어요."},
      {"rewritten with the same length",
       [](const fs::path&, int writer) { ASSERT_EQ(::pwrite(writer, "B", 1, 0), 1); }, std::nullopt,
       failed + "읽는 동안 파일의 내용이 바뀌었어요."},
      {"its mode changed", [](const fs::path& path, int) { ASSERT_EQ(::chmod(path.c_str(), 0600), 0); },
       std::nullopt, failed + "읽는 동안 파일의 속성이 바뀌었어요."},
      {"its name taken by another file",
       [](const fs::path& path, int) {
         fs::rename(path.parent_path() / "other.hwp", path);
       },
       std::nullopt, failed + "읽는 동안 파일의 속성이 바뀌었어요."},
      {"a stale handle", nullptr, ExactRead{O::Failed, C::Length, ESTALE},
       failed + "확인한 파일이 다른 파일로 바뀌었어요."},
      {"an input error", nullptr, ExactRead{O::Failed, C::Length, EIO}, failed + os_error_text(EIO)},
      {"written again and again", nullptr, ExactRead{O::Changed, C::Writing},
       failed + "다른 프로그램이 파일을 계속 쓰고 있어요."},
  };
  for (const Case& c : cases) {
    ShellHarness shell;
    TempDir dir;
    const fs::path doc = dir.write("a.hwp", std::string(4096, 'A'));
    dir.write("other.hwp", std::string(4096, 'C'));
    ASSERT_TRUE(deliver_open(shell.app(), "main", doc));
    auto file = shell.host().read_file("main", doc);
    ASSERT_TRUE(file) << file.error();
    FileDescriptor writer(::open(doc.c_str(), O_WRONLY | O_CLOEXEC));
    auto halves = [&](int fd, std::uint8_t* data, std::size_t size) {
      const ExactRead head = fill_at(fd, data, 0, size / 2);
      if (c.instead) return *c.instead;
      c.change(doc, writer.get());
      const ExactRead tail = fill_at(fd, data + size / 2, size / 2, size - size / 2);
      return head.outcome != O::Read ? head : tail;
    };
    std::vector<std::uint8_t> bytes(file->size);
    const ExactRead read = read_exactly_at(file->file->get(), bytes.data(), bytes.size(), halves);
    ASSERT_NE(read.outcome, O::Read) << c.name;
    EXPECT_EQ(failed_read_sentence(*file, read), c.sentence) << c.name;
  }
}

}  // namespace
}  // namespace pagewren
