// A granted document's name swapped for a link to another file, again and
// again, while the page reads it: every answer is the document's own bytes
// or a refusal, never the other file's. Labelled "stress" so that CI runs it
// under ThreadSanitizer.
#include <gtest/gtest.h>
#include <unistd.h>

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

TEST(ReadRace, ANameSwappedForALinkNeverHandsOverTheLinkedFile) {
  ShellHarness shell;
  TempDir dir;
  const std::string document = "the granted document";
  const fs::path doc = dir.write("a.hwp", document);
  const fs::path secret = dir.write("secret.txt", "a file the window was never given");
  ASSERT_TRUE(deliver_open(shell.app(), "main", doc));
  const fs::path kept = dir / "a.hwp.kept";
  ASSERT_EQ(::link(doc.c_str(), kept.c_str()), 0);

  // Puts a link in the document's place and the document back, by renames.
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    const fs::path link = dir / "link.tmp";
    const fs::path back = dir / "back.tmp";
    while (!done.load()) {
      (void)::symlink(secret.c_str(), link.c_str());
      (void)::rename(link.c_str(), doc.c_str());
      (void)::link(kept.c_str(), back.c_str());
      (void)::rename(back.c_str(), doc.c_str());
    }
  });

  int right = 0, refused = 0, wrong = 0, swapped = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  for (int i = 0; i < 3000 && std::chrono::steady_clock::now() < deadline; ++i) {
    const auto reply = shell.invoke("read_file", Json{{"path", doc.string()}});
    if (auto bytes = testing::bytes_reply(reply)) {
      (std::string(bytes->begin(), bytes->end()) == document ? right : wrong)++;
    } else {
      const auto refusal = testing::rejection(reply);
      ASSERT_TRUE(refusal);
      // A file found swapped is said so in words, not as a stale handle.
      EXPECT_EQ(refusal->find("os error 116"), std::string::npos) << *refusal;
      swapped += *refusal == "파일을 읽지 못했어요: 확인한 파일이 다른 파일로 바뀌었어요.";
      ++refused;
    }
  }
  done = true;
  swapper.join();
  EXPECT_EQ(wrong, 0) << right << " right, " << refused << " refused (" << swapped << " as swapped)";
  EXPECT_GT(right, 0);
}

}  // namespace
}  // namespace pagewren
