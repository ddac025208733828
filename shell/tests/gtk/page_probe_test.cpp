// What the shell learns from a page without the page seeing it: whether its
// main thread runs, and whether the calls it sent have all arrived.
#include <gmock/gmock.h>

#include <mutex>
#include <optional>
#include <vector>

#include "app_harness.h"

namespace pagewren::testing {
namespace {

using runtime::Json;
using runtime::PageAnswer;

constexpr auto kRecordKeys = R"(
  window.seenKeys = [];
  for (const type of ['keydown', 'keyup', 'keypress', 'input', 'compositionstart']) {
    window.addEventListener(type, (e) => window.seenKeys.push(e.type), true);
  }
  return true;)";

// Keeps the page's main thread busy for `ms` (for ever when negative): the
// script is sent without waiting, so whatever is sent to the page next
// queues behind it.
void make_busy(WebKitWebView* view, int ms) {
  const std::string script = "const end = Date.now() + " + std::to_string(ms) + "; while (" +
                             (ms < 0 ? std::string("true") : std::string("Date.now() < end")) + ") {}";
  webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
}

TEST(PageProbes, APingIsAnsweredUnseenLateWhileThePageIsBusyAndAnsweredWhenItRunsAgain) {
  AppRun run;
  run.run([&](runtime::gtk::GtkApp& app) {
    run.wait_for_page("main");
    WebKitWebView* view = app.view_of("main");
    run_in_page(view, kRecordKeys);

    std::vector<PageAnswer> idle;
    app.ping_page("main", std::chrono::milliseconds(2000), [&](PageAnswer answer) { idle.push_back(answer); });
    ASSERT_TRUE(spin_until([&] { return !idle.empty(); }));
    spin_for(100);
    EXPECT_THAT(idle, ::testing::ElementsAre(PageAnswer::Answered));

    make_busy(view, 1500);
    std::vector<PageAnswer> busy;
    app.ping_page("main", std::chrono::milliseconds(300), [&](PageAnswer answer) { busy.push_back(answer); });
    ASSERT_TRUE(spin_until([&] { return busy.size() == 2; }, 5000));
    EXPECT_THAT(busy, ::testing::ElementsAre(PageAnswer::Late, PageAnswer::Answered));

    std::vector<PageAnswer> nowhere;
    app.ping_page("doc-nowhere", std::chrono::milliseconds(300), [&](PageAnswer answer) { nowhere.push_back(answer); });
    ASSERT_TRUE(spin_until([&] { return !nowhere.empty(); }));
    EXPECT_THAT(nowhere, ::testing::ElementsAre(PageAnswer::Gone));

    EXPECT_EQ(run_in_page(view, "return window.seenKeys;").value, "[]") << "the page saw nothing of the pings";
  });
}

TEST(PageProbes, APingOfAPageWhoseProcessEndsIsGone) {
  AppRun run;
  run.run([&](runtime::gtk::GtkApp& app) {
    run.wait_for_page("main");
    make_busy(app.view_of("main"), -1);
    std::vector<PageAnswer> answers;
    app.ping_page("main", std::chrono::milliseconds(300), [&](PageAnswer answer) { answers.push_back(answer); });
    ASSERT_TRUE(spin_until([&] { return answers.size() == 1; }));
    ASSERT_TRUE(app.end_page("main").ok());
    ASSERT_TRUE(spin_until([&] { return answers.size() == 2; }, 5000));
    EXPECT_THAT(answers, ::testing::ElementsAre(PageAnswer::Late, PageAnswer::Gone));
  });
}

class PageSyncTest : public BothLanesTest {};

// Calls sent without waiting for their answers have all reached the handler
// by the time the sync ends, on either lane, and the commands never see the
// bridge's own mark.
TEST_P(PageSyncTest, ASyncEndsOnceEveryCallSentBeforeItHasReachedTheHandler) {
  constexpr int kCalls = 40;
  std::mutex mutex;
  int seen = 0;
  bool marked = false;
  runtime::Builder builder;
  builder.invoke_handler([&](runtime::Invocation& call) {
    if (call.command != "set_dirty") return false;
    {
      std::lock_guard lock(mutex);
      ++seen;
      marked = marked || call.header("x-pagewren-call").has_value();
    }
    call.responder.resolve(nullptr);
    return true;
  });
  AppRun run(std::move(builder), "Sync");
  run.run([&](runtime::gtk::GtkApp& app) {
    run.wait_for_page("main");
    // Sent and synced at once, with no round trip in between: the scheme's
    // fetches may still be on their way when the page's answer is back.
    const std::string calls = "for (let i = 0; i < " + std::to_string(kCalls) +
                              "; i++) window.__PAGEWREN__.invoke('set_dirty', {dirty: i % 2 === 0});";
    webkit_web_view_call_async_javascript_function(app.view_of("main"), calls.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    std::optional<bool> synced;
    int seen_at_sync = -1;
    app.sync_with_page("main", std::chrono::milliseconds(5000), [&](bool done) {
      synced = done;
      std::lock_guard lock(mutex);
      seen_at_sync = seen;
    });
    ASSERT_TRUE(spin_until([&] { return synced.has_value(); }, 8000));
    EXPECT_EQ(synced, true);
    EXPECT_EQ(seen_at_sync, kCalls);
    EXPECT_FALSE(marked);

    std::optional<bool> gone;
    app.sync_with_page("doc-nowhere", std::chrono::milliseconds(500), [&](bool done) { gone = done; });
    ASSERT_TRUE(spin_until([&] { return gone.has_value(); }));
    EXPECT_EQ(gone, false);
  });
}

TEST_P(PageSyncTest, ASyncWithAHungPageEndsUnsyncedAtItsLimit) {
  AppRun run({}, "SyncHung");
  run.run([&](runtime::gtk::GtkApp& app) {
    run.wait_for_page("main");
    make_busy(app.view_of("main"), 3000);
    std::optional<bool> synced;
    const auto asked = std::chrono::steady_clock::now();
    app.sync_with_page("main", std::chrono::milliseconds(400), [&](bool done) { synced = done; });
    ASSERT_TRUE(spin_until([&] { return synced.has_value(); }, 5000));
    EXPECT_EQ(synced, false);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2500));
    spin_for(3000);
  });
}

INSTANTIATE_TEST_SUITE_P(Lanes, PageSyncTest, ::testing::Values(Lane::Extension, Lane::Scheme), lane_name);

}  // namespace
}  // namespace pagewren::testing
