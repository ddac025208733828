// A granted document rewritten in place, with the same length, while the
// page reads it: every answer is one whole version or a refusal that says
// the file was written to, never a mix. Labelled "stress" so that CI runs
// it under ThreadSanitizer.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "host/routing.h"
#include "support/shell_harness.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

namespace fs = std::filesystem;
using runtime::Json;
using testing::ShellHarness;
using testing::TempDir;

constexpr std::size_t kSize = 256 * 1024;

bool all_of(const runtime::Bytes& bytes, std::uint8_t value) {
  return bytes.size() == kSize && std::all_of(bytes.begin(), bytes.end(), [&](auto b) { return b == value; });
}

TEST(ReadRace, AnInPlaceRewriteOfTheSameLengthIsNeverAnsweredMixed) {
  ShellHarness shell;
  TempDir dir;
  const fs::path doc = dir.write("a.hwp", std::string(kSize, 'A'));
  ASSERT_TRUE(deliver_open(shell.app(), "main", doc));

  // Writes the other version over the whole file with one write, again and
  // again: between two writes the file is always one whole version.
  std::atomic<bool> done{false};
  std::thread rewriter([&] {
    const int fd = ::open(doc.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string versions[] = {std::string(kSize, 'A'), std::string(kSize, 'B')};
    for (int version = 1; !done.load(); ++version) {
      const std::string& text = versions[version % 2];
      ASSERT_EQ(::pwrite(fd, text.data(), kSize, 0), static_cast<ssize_t>(kSize));
    }
    ::close(fd);
  });

  // Caught in the middle of a write, or never left alone long enough.
  const std::string rewritten = "파일을 읽지 못했어요: 읽는 동안 파일의 내용이 바뀌었어요.";
  const std::string busy = "파일을 읽지 못했어요: 다른 프로그램이 파일을 계속 쓰고 있어요.";
  int whole = 0, refused = 0, mixed = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  for (int i = 0; i < 2000 && std::chrono::steady_clock::now() < deadline; ++i) {
    const auto reply = shell.invoke("read_file", Json{{"path", doc.string()}});
    if (auto bytes = testing::bytes_reply(reply)) {
      (all_of(*bytes, 'A') || all_of(*bytes, 'B') ? whole : mixed)++;
    } else {
      ASSERT_THAT(testing::rejection(reply), ::testing::Optional(::testing::AnyOf(rewritten, busy)));
      ++refused;
    }
  }
  done = true;
  rewriter.join();
  EXPECT_EQ(mixed, 0) << whole << " whole, " << refused << " refused";
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace pagewren
