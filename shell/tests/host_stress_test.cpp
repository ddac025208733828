// Deliveries, page start-up, reads, saves and window destruction all at once.
// Labelled "stress" so that CI can run it under ThreadSanitizer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "host/routing.h"
#include "host/unlocked.h"
#include "support/shell_harness.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

namespace fs = std::filesystem;
using runtime::Json;
using testing::ShellHarness;
using testing::TempDir;

TEST(LockDiscipline, FileWorkUnderTheHostLockEndsTheProcess) {
  // Death tests fork; the threadsafe style re-runs the test binary in the child, so it does not
  // inherit this process's other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each block takes the host lock and then asks for file work: a read, a save and a delivery in
  // turn. The process must die with a message matching the given text.
  EXPECT_DEATH(
      {
        ShellHarness shell;
        auto held = shell.host().lock();
        (void)shell.host().read_file("main", "/x.hwp");
      },
      "Host 잠금을 쥔 채");
  EXPECT_DEATH(
      {
        ShellHarness shell;
        auto held = shell.host().lock();
        (void)shell.host().save_as("main", "a.hwp", testing::bytes_of("x"));
      },
      "Host 잠금을 쥔 채");
  EXPECT_DEATH(
      {
        ShellHarness shell;
        auto held = shell.host().lock();
        (void)deliver_open(shell.app(), "main", "/x.hwp");
      },
      "Host 잠금을 쥔 채");
}

// Per-window bookkeeping shared between the deliverer threads and the window's own thread; mutex
// guards ready and delivered.
struct Page {
  std::string label;
  bool doomed = false;             // destroyed halfway
  std::vector<std::string> ready;  // what frontend_ready answered
  std::vector<std::string> delivered;
  std::mutex mutex;
};

// One round: 8 windows and 4 deliverer threads, each handing out 48 documents, plus one thread per
// window. At a random point that thread either destroys its window or reports its frontend ready.
void run_round(int round) {
  SCOPED_TRACE("round " + std::to_string(round));
  constexpr int kWindows = 8;
  constexpr int kDeliverers = 4;
  constexpr int kPerDeliverer = 48;
  ShellHarness shell;
  TempDir dir;
  shell.host().set_recent_path(dir / "recent.json");
  std::atomic<int> saved_names{0};
  // The handler yields to widen races. It answers non-save dialogs with nothing and save dialogs
  // with a fresh name: saved-0, saved-1, and so on.
  shell.dialogs().set_handler([&](const testing::ScriptedDialogs::Call& call) {
    std::this_thread::yield();
    if (!call.save) return std::optional<fs::path>();
    return std::optional<fs::path>(dir / ("saved-" + std::to_string(saved_names++)));
  });

  std::vector<std::unique_ptr<Page>> pages;
  for (int w = 0; w < kWindows; ++w) {
    auto page = std::make_unique<Page>();
    page->label = "doc-stress-" + std::to_string(w);
    // Windows 3 and 7 (w % 4 == 3) are destroyed midway; the label check at the end of the round
    // relies on these two.
    page->doomed = w % 4 == 3;
    shell.open_blank_window(page->label);
    pages.push_back(std::move(page));
  }
  std::vector<fs::path> docs;
  // 4 × 48 = 192 documents, one per delivery, so each path is delivered exactly once.
  for (int d = 0; d < kDeliverers * kPerDeliverer; ++d) {
    docs.push_back(dir.write("d" + std::to_string(d) + ".hwp", "doc " + std::to_string(d)));
  }

  std::atomic<int> delivered{0};
  std::vector<std::future<runtime::Reply>> background;
  std::mutex background_mutex;
  // Deliverer threads push concurrently, so the futures are collected under a mutex. They are read
  // only after wait_idle.
  auto later = [&](std::future<runtime::Reply> reply) {
    std::lock_guard lock(background_mutex);
    background.push_back(std::move(reply));
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kDeliverers; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerDeliverer; ++i) {
        // Deliverer t sends its i-th document to window (t + i) % 8. For example, t = 1 and i = 9
        // go to doc-stress-2, so every window gets documents from every deliverer.
        Page& page = *pages[(t + i) % kWindows];
        const fs::path& doc = docs[t * kPerDeliverer + i];
        ASSERT_TRUE(deliver_open(shell.app(), page.label, doc));
        {
          std::lock_guard lock(page.mutex);
          page.delivered.push_back(doc.string());
        }
        ++delivered;
        // The page reads and saves what it was handed, on workers.
        if (i % 3 == 0) {
          later(shell.app().invoke_async("read_file", Json{{"path", doc.string()}}, page.label));
        }
        if (i % 5 == 0) {
          later(shell.app().invoke_async("save_over", testing::raw_of("saved"), page.label,
                                         {{"x-path", doc.string()}}));
        }
        if (i % 8 == 0) {
          later(shell.app().invoke_async("save_as", testing::raw_of("as"), page.label,
                                         {{"x-name", "copy.hwp"}}));
        }
      }
    });
  }
  for (auto& page_ptr : pages) {
    Page* page = page_ptr.get();
    threads.emplace_back([&, page] {
      // The seed mixes the label and the round, so a window's moment repeats for a given round but
      // differs between rounds.
      std::mt19937 random(std::hash<std::string>{}(page->label) + round);
      // The window acts once the delivered count reaches a random value in 0..191, so readiness
      // and destruction interleave with the deliveries.
      const int wait_for = std::uniform_int_distribution<int>(0, kDeliverers * kPerDeliverer - 1)(random);
      while (delivered.load() < wait_for) std::this_thread::yield();
      if (page->doomed) {
        shell.app().destroy_window(page->label);
        return;
      }
      // Ready answers with the documents queued before it; documents delivered later arrive as
      // open-file events.
      auto reply = shell.app().invoke_async("frontend_ready", Json::object(), page->label).get();
      auto paths = testing::json_reply(reply)->get<std::vector<std::string>>();
      std::lock_guard lock(page->mutex);
      page->ready = std::move(paths);
    });
  }
  // wait_idle after the joins lets queued work finish before the events are counted.
  for (auto& thread : threads) thread.join();
  shell.app().wait_idle();

  std::map<std::string, std::vector<std::string>> events;
  for (const auto& event : shell.events("open-file")) {
    events[event.label].push_back(event.payload.get<std::string>());
  }
  for (auto& page : pages) {
    SCOPED_TRACE(page->label);
    // Each document must arrive exactly once across the ready answer and the open-file events. A
    // doomed window may get it once or not at all.
    std::multiset<std::string> received(page->ready.begin(), page->ready.end());
    received.insert(events[page->label].begin(), events[page->label].end());
    for (const auto& path : page->delivered) {
      if (page->doomed) {
        EXPECT_LE(received.count(path), 1u) << path;
      } else {
        EXPECT_EQ(received.count(path), 1u) << path;
      }
    }
    if (page->doomed) continue;
    // Every count being one and the sizes being equal also rules out any path the page was never
    // handed.
    EXPECT_EQ(received.size(), page->delivered.size());
    // Whatever the page was handed, it may read.
    for (const auto& path : page->ready) {
      EXPECT_TRUE(shell.host().read_file(page->label, path)) << path;
    }
  }

  // A background reply may be a refusal only with one of the three listed messages; any other
  // refusal fails the round.
  for (auto& reply : background) {
    const auto answer = reply.get();
    if (auto refusal = testing::rejection(answer)) {
      // A read that meets a save of the same file over it is refused, never
      // torn: the save's rename takes the read file's name and link.
      EXPECT_THAT(*refusal, ::testing::AnyOf("열기 요청으로 들어온 파일만 읽을 수 있어요.",
                                             "열기 요청으로 들어온 파일에만 저장할 수 있어요.",
                                             "파일을 읽지 못했어요: 읽는 동안 파일의 속성이 바뀌었어요."));
    }
  }
  // No dialog may have been shown while its caller held the host lock.
  for (const auto& call : shell.dialogs().calls()) EXPECT_FALSE(call.lock_held);
  // A delivery that raced a destruction may leave a record behind; opening
  // its documents again must not look for the window that is gone.
  for (auto& page : pages) {
    if (!page->doomed) continue;
    // Reopening a destroyed window's documents must not bring back its record.
    for (const auto& path : page->delivered) open_in_window(shell.app(), path);
    EXPECT_FALSE(shell.record(page->label)) << page->label;
  }
  // No window request may name either doomed label; the substring check matches doc-stress-3 and
  // doc-stress-7.
  for (const auto& request : shell.app().window_requests()) {
    EXPECT_THAT(request.label, ::testing::Not(::testing::HasSubstr("stress-3"))) << request.label;
    EXPECT_THAT(request.label, ::testing::Not(::testing::HasSubstr("stress-7"))) << request.label;
  }
}

TEST(HostStress, EveryDeliveredDocumentReachesItsPageOnceWhileEverythingElseRuns) {
  // Three rounds with different seeds vary the interleaving.
  for (int round = 0; round < 3; ++round) run_round(round);
}

}  // namespace
}  // namespace pagewren
