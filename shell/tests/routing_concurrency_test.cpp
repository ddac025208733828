// Many opens of one document at once, from workers and from the main thread:
// the document ends in exactly one window. Labelled "concurrency" so that CI
// runs it under ThreadSanitizer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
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
using ::testing::ElementsAre;

// Every label whose record grants the document.
std::vector<std::string> holders(ShellHarness& shell, const fs::path& doc) {
  std::vector<std::string> labels;
  auto state = shell.host().lock();
  for (const auto& [label, window] : state->windows) {
    if (window.allowed.contains(doc)) labels.push_back(label);
  }
  return labels;
}

void race_one_document(int round) {
  SCOPED_TRACE("round " + std::to_string(round));
  constexpr int kRecentOpens = 6;
  constexpr int kDialogs = 2;
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("공유.hwp", "shared");
  shell.frontend_ready("main");  // "main" is taken: the document needs a window of its own
  {
    auto state = shell.host().lock();
    state->recent.add(RecentEntry{doc.string(), "공유.hwp", 1});
  }
  shell.dialogs().set_handler([&](const testing::ScriptedDialogs::Call&) {
    return std::optional<fs::path>(doc);
  });

  std::atomic<int> waiting{kRecentOpens + kDialogs + 2};
  auto gate = [&] {
    --waiting;
    while (waiting.load() > 0) std::this_thread::yield();
  };
  std::vector<std::future<runtime::Reply>> replies;
  std::vector<std::thread> threads;
  for (int i = 0; i < kRecentOpens + kDialogs; ++i) {
    threads.emplace_back([&, i] {
      gate();
      const bool dialog = i >= kRecentOpens;
      auto reply = dialog ? shell.app().invoke_async("pick_open_file")
                          : shell.app().invoke_async("recent_open", Json{{"key", doc.string()}});
      EXPECT_EQ(testing::json_reply(reply.get()), Json(nullptr));
    });
  }
  // A second launch and a drop, routed on their own threads.
  threads.emplace_back([&] {
    gate();
    route_external_open(shell.app(), doc);
  });
  threads.emplace_back([&] {
    gate();
    shell.app().drop_files("main", {dir / "." / "공유.hwp"});
  });
  for (auto& thread : threads) thread.join();
  shell.app().wait_idle();

  const auto windows = shell.app().open_windows();
  ASSERT_EQ(windows.size(), 2u) << ::testing::PrintToString(windows);
  EXPECT_THAT(holders(shell, doc), ElementsAre(windows[1]));
  // No page was ready: the document waits for its window's page, once.
  EXPECT_THAT(shell.events("open-file"), ::testing::IsEmpty());
  EXPECT_THAT(shell.frontend_ready(windows[1]), ElementsAre(doc.string()));
}

TEST(RoutingConcurrency, ConcurrentOpensOfOneDocumentEndInOneWindow) {
  for (int round = 0; round < 40; ++round) race_one_document(round);
}

}  // namespace
}  // namespace pagewren
