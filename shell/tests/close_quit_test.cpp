/*
 * Drives the shell's close and quit handling through ShellHarness, whose mock app records sent
 * events, window requests, timers and questions. A quit asks the ready dirty windows one at a time
 * with a close-requested event carrying "quit", focusing each, and exits with status 0 once none
 * is left. A close of a ready dirty window is held back with a "window" event until its page
 * confirms. Before either, the shell can wait on page syncs so that a change a page sent earlier
 * still counts. A page that does not answer within kAnswerWait is asked about in a single question
 * that can end the page and close the window unsaved.
 */
#include "host/close_quit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "support/shell_harness.h"

namespace pagewren {
namespace {

using runtime::Json;
using runtime::mock::RequestKind;
using runtime::mock::SentEvent;
using runtime::mock::WindowRequest;
using testing::ShellHarness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "main" plus the labels, each ready; the dirty ones reported dirty.
void open_ready(ShellHarness& shell, const std::vector<std::pair<std::string, bool>>& windows) {
  // The harness starts with "main" open, so only other labels are opened. Each window reports
  // ready before its dirty state, and the list order is the opening order the quit tests rely on,
  // e.g. main before doc-c.
  for (const auto& [label, dirty] : windows) {
    if (label != "main") shell.open_blank_window(label);
    shell.frontend_ready(label);
    shell.set_dirty(label, dirty);
  }
}

SentEvent close_requested(std::string label, std::string payload) {
  // The last field is true for an event a window heard; the unheard event sent to doc-nowhere
  // below has false.
  return {std::move(label), "close-requested", Json(std::move(payload)), true};
}

void confirm(ShellHarness& shell, const std::string& label) {
  // A page answers confirm_close with null; this is how it tells the shell its user agreed to the
  // close.
  EXPECT_EQ(testing::json_reply(shell.invoke("confirm_close", Json::object(), label)), Json(nullptr));
}

TEST(Quit, WithNothingReadyAndDirtyExitsAtOnce) {
  ShellHarness shell;
  shell.open_blank_window("doc-loading");
  // A window that never reported ready is not asked even when dirty, and main is clean, so nothing
  // holds the exit.
  shell.set_dirty("doc-loading", true);  // its page never reported ready
  open_ready(shell, {{"main", false}});
  request_quit(shell.app());
  EXPECT_EQ(shell.app().exit_status(), 0);
  EXPECT_THAT(shell.app().sent_events(), IsEmpty());
  EXPECT_EQ(shell.quit_pending(), std::nullopt);
}

TEST(Quit, AsksTheDirtyWindowsOneAfterAnotherThenExits) {
  ShellHarness shell;
  open_ready(shell, {{"main", true}, {"doc-b", false}, {"doc-c", true}});

  request_quit(shell.app());
  // Only the first dirty window, main, is sent the event and focused. The pending list holds main
  // then doc-c and skips the clean doc-b.
  EXPECT_THAT(shell.app().sent_events(), ElementsAre(close_requested("main", "quit")));
  EXPECT_THAT(shell.app().window_requests(), ElementsAre(WindowRequest{RequestKind::Focus, "main", ""}));
  EXPECT_EQ(shell.quit_pending(), (std::vector<std::string>{"main", "doc-c"}));

  confirm(shell, "main");
  EXPECT_THAT(shell.app().sent_events(),
              ElementsAre(close_requested("main", "quit"), close_requested("doc-c", "quit")));
  // Confirming during a quit closes no window; all stay open until the exit.
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main", "doc-b", "doc-c"));
  EXPECT_EQ(shell.app().exit_status(), std::nullopt);

  confirm(shell, "doc-c");
  EXPECT_EQ(shell.app().exit_status(), 0);
  EXPECT_EQ(shell.quit_pending(), std::nullopt);
}

TEST(Quit, AQuitDuringAQuitStartsOverFromTheWindowsDirtyNow) {
  ShellHarness shell;
  open_ready(shell, {{"main", true}, {"doc-b", true}});
  request_quit(shell.app());
  confirm(shell, "main");  // now doc-b is asked
  shell.set_dirty("main", false);
  shell.set_dirty("doc-b", true);
  request_quit(shell.app());
  // The second quit builds its list from the dirty states now: main is clean, so only doc-b is
  // pending and asked again.
  EXPECT_EQ(shell.quit_pending(), (std::vector<std::string>{"doc-b"}));
  EXPECT_EQ(shell.app().sent_events().back(), close_requested("doc-b", "quit"));
}

TEST(Quit, ADestroyedWindowLeavesTheListAndTheLastOneEndsTheQuitWithoutExit) {
  ShellHarness shell;
  open_ready(shell, {{"main", true}, {"doc-b", true}});
  request_quit(shell.app());
  shell.app().destroy_window("doc-b");
  // Destroying doc-b drops it from the list. Destroying main, the last one, ends the quit without
  // an exit, and no further event is sent.
  EXPECT_EQ(shell.quit_pending(), (std::vector<std::string>{"main"}));
  shell.app().destroy_window("main");
  EXPECT_EQ(shell.quit_pending(), std::nullopt);
  EXPECT_EQ(shell.app().exit_status(), std::nullopt);
  EXPECT_EQ(shell.events("close-requested").size(), 1u);
}

TEST(Quit, AWindowThatBecameReadyAndDirtyDuringTheQuitIsAskedBeforeTheExit) {
  ShellHarness shell;
  open_ready(shell, {{"main", true}});
  request_quit(shell.app());
  // doc-late becomes ready and dirty after the quit began, so it is not on the first list.
  open_ready(shell, {{"doc-late", true}});

  confirm(shell, "main");  // main stays dirty: the user discarded its changes
  EXPECT_EQ(shell.app().exit_status(), std::nullopt);
  // When the list runs out the shell looks again for ready dirty windows, and doc-late is asked
  // before any exit.
  EXPECT_EQ(shell.app().sent_events().back(), close_requested("doc-late", "quit"));

  confirm(shell, "doc-late");  // main, which already confirmed, is not asked again
  EXPECT_EQ(shell.app().exit_status(), 0);
  EXPECT_EQ(shell.events("close-requested").size(), 2u);
}

TEST(Quit, AWindowDirtiedAgainAfterItConfirmedIsAskedAgainBeforeTheExit) {
  ShellHarness shell;
  open_ready(shell, {{"main", true}, {"doc-1", true}});
  request_quit(shell.app());
  shell.set_dirty("main", false);  // main's user saved
  confirm(shell, "main");
  shell.set_dirty("main", true);  // and edited again while doc-1 is asked

  confirm(shell, "doc-1");  // doc-1's user discarded
  EXPECT_EQ(shell.app().exit_status(), std::nullopt);
  // main's dirty report came after its confirmation, so it counts again and main is asked a second
  // time once doc-1 is done.
  EXPECT_EQ(shell.app().sent_events().back(), close_requested("main", "quit"));
  EXPECT_EQ(shell.quit_pending(), (std::vector<std::string>{"main"}));

  confirm(shell, "main");
  EXPECT_EQ(shell.app().exit_status(), 0);
  EXPECT_EQ(shell.events("close-requested").size(), 3u);
}

TEST(Quit, OfThreeWindowsEveryOneDirtiedAgainAfterConfirmingIsAskedAgain) {
  ShellHarness shell;
  open_ready(shell, {{"main", true}, {"doc-1", true}, {"doc-2", true}});
  request_quit(shell.app());
  confirm(shell, "main");           // discarded: stays dirty, no report follows
  shell.set_dirty("main", true);    // a new report of unsaved work: asked again
  confirm(shell, "doc-1");
  shell.set_dirty("doc-1", false);  // saved, then clean: not asked again
  confirm(shell, "doc-2");
  EXPECT_EQ(shell.app().exit_status(), std::nullopt);
  EXPECT_EQ(shell.quit_pending(), (std::vector<std::string>{"main"}));

  shell.set_dirty("doc-2", true);  // dirtied while main is asked the second time
  confirm(shell, "main");
  EXPECT_EQ(shell.app().exit_status(), std::nullopt);
  EXPECT_EQ(shell.app().sent_events().back(), close_requested("doc-2", "quit"));

  confirm(shell, "doc-2");
  EXPECT_EQ(shell.app().exit_status(), 0);
  std::vector<std::string> asked;
  for (const auto& event : shell.events("close-requested")) asked.push_back(event.label);
  // Five questions in all: each window once, then main and doc-2 again for the dirty reports that
  // came after they confirmed.
  EXPECT_THAT(asked, ElementsAre("main", "doc-1", "doc-2", "main", "doc-2"));
}

TEST(Close, AReadyDirtyWindowIsHeldBackUntilItsPageConfirms) {
  ShellHarness shell;
  open_ready(shell, {{"main", false}, {"doc-b", true}});
  // false keeps the window open. The page is sent a "window" event and its record stays dirty
  // until it confirms.
  EXPECT_FALSE(shell.app().request_close("doc-b"));
  EXPECT_THAT(shell.app().sent_events(), ElementsAre(close_requested("doc-b", "window")));
  ASSERT_TRUE(shell.record("doc-b"));
  EXPECT_TRUE(shell.record("doc-b")->dirty);

  shell.app().hold_page_syncs(true);
  confirm(shell, "doc-b");
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
  EXPECT_EQ(shell.app().waiting_syncs(), 0) << "the confirmed close goes through without a sync";
  // Once closed, the window's record is gone.
  EXPECT_FALSE(shell.record("doc-b"));
  EXPECT_EQ(shell.events("close-requested").size(), 1u);
  EXPECT_EQ(shell.app().exit_status(), std::nullopt);
}

TEST(Close, WindowsNotReadyOrCleanCloseWithoutRecordsBeingMade) {
  ShellHarness shell;
  shell.open_blank_window("doc-fresh");
  shell.open_blank_window("doc-unready");
  shell.set_dirty("doc-unready", true);
  open_ready(shell, {{"doc-clean", false}});
  for (const char* label : {"doc-fresh", "doc-unready", "doc-clean"}) {
    // A window that never reported ready, even a dirty one, and a ready clean window both close at
    // once. No event is sent and no record is kept for any of them.
    EXPECT_TRUE(shell.app().request_close(label)) << label;
  }
  EXPECT_THAT(shell.app().sent_events(), IsEmpty());
  EXPECT_THAT(shell.record_labels(), IsEmpty());

  request_quit(shell.app());  // and quitting makes none either
  EXPECT_THAT(shell.record_labels(), IsEmpty());
}

TEST(Close, AHeldBackCloseEndsACancelledQuit) {
  ShellHarness shell;
  open_ready(shell, {{"main", true}, {"doc-b", true}});
  request_quit(shell.app());  // main is asked; its user cancels, the page sends nothing

  // A held-back close of another dirty window while main's question is open ends the quit. The
  // close then goes through on confirmation and no exit follows.
  EXPECT_FALSE(shell.app().request_close("doc-b"));
  EXPECT_EQ(shell.quit_pending(), std::nullopt);
  confirm(shell, "doc-b");
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
  EXPECT_EQ(shell.app().exit_status(), std::nullopt);
  EXPECT_THAT(shell.app().sent_events(),
              ElementsAre(close_requested("main", "quit"), close_requested("doc-b", "window")));
}

TEST(Close, AQuitListLabelWithoutAWindowIsStillSentItsTurn) {
  ShellHarness shell;
  open_ready(shell, {{"main", true}});
  {
    auto state = shell.host().lock();
    // The lock lives only for this block, so it is let go before the quit runs; the entry names a
    // label that has no window.
    state->window_state_mut("doc-nowhere") = WindowState{.ready = true, .dirty = true};
  }
  request_quit(shell.app());
  confirm(shell, "main");
  const SentEvent unheard{"doc-nowhere", "close-requested", Json("quit"), false};
  // After main, the quit still gives doc-nowhere its turn with an event no window hears, and the
  // app waits on that label rather than exiting.
  EXPECT_EQ(shell.app().sent_events().back(), unheard);
  EXPECT_EQ(shell.app().exit_status(), std::nullopt);
}


// ---- what a page reported before the request -------------------------------

enum class Request { Quit, Close };

void make_request(ShellHarness& shell, Request request) {
  if (request == Request::Quit) {
    request_quit(shell.app());
  } else {
    // The close targets main, the window these tests leave clean until its late report arrives.
    EXPECT_FALSE(shell.app().request_close("main")) << "held back until the page's reports are in";
  }
}

TEST(ReportsBeforeTheRequest, AChangeReportedBeforeAQuitOrACloseIsAskedAbout) {
  for (const auto& [request, payload] : {std::pair{Request::Quit, "quit"}, std::pair{Request::Close, "window"}}) {
    SCOPED_TRACE(payload);
    ShellHarness shell;
    open_ready(shell, {{"main", false}, {"doc-b", true}});
    shell.app().hold_page_syncs(true);
    make_request(shell, request);
    EXPECT_EQ(shell.app().waiting_syncs(), 1) << "only the window the shell takes as clean";
    EXPECT_THAT(shell.app().sent_events(), IsEmpty());
    // Releasing the syncs lets this earlier report count, so main is asked with the payload of the
    // request kind; nothing closes and there is no exit.
    shell.set_dirty("main", true);  // a key's change, sent before the request, arrives
    shell.app().release_page_syncs();
    EXPECT_EQ(shell.app().sent_events().front(), close_requested("main", payload));
    EXPECT_THAT(shell.app().open_windows(), ElementsAre("main", "doc-b"));
    EXPECT_EQ(shell.app().exit_status(), std::nullopt);
  }
}

TEST(ReportsBeforeTheRequest, WithNothingUnsavedReportedTheRequestGoesThroughSyncedOrNot) {
  for (const bool synced : {true, false}) {
    SCOPED_TRACE(synced ? "the page told" : "the page did not answer in time");
    {
      ShellHarness shell;
      open_ready(shell, {{"main", false}});
      shell.app().hold_page_syncs(true);
      request_quit(shell.app());
      EXPECT_EQ(shell.app().exit_status(), std::nullopt);
      // Either way the request goes on once the wait ends, since no unsaved change was reported.
      shell.app().release_page_syncs(synced);
      EXPECT_EQ(shell.app().exit_status(), 0);
    }
    {
      ShellHarness shell;
      open_ready(shell, {{"main", false}, {"doc-b", false}});
      shell.app().hold_page_syncs(true);
      EXPECT_FALSE(shell.app().request_close("doc-b"));
      EXPECT_FALSE(shell.app().request_close("doc-b"));  // a second close waits with the first
      // The second close joins the first one's wait, so only one sync is pending. On release doc-b
      // closes once, no event is sent, and only main keeps a record.
      EXPECT_EQ(shell.app().waiting_syncs(), 1);
      shell.app().release_page_syncs(synced);
      EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
      EXPECT_THAT(shell.app().sent_events(), IsEmpty());
      EXPECT_THAT(shell.record_labels(), ElementsAre("main"));
    }
  }
}

TEST(ReportsBeforeTheRequest, ALaterQuitTakesOverFromOneStillWaiting) {
  ShellHarness shell;
  open_ready(shell, {{"main", false}, {"doc-b", true}});
  shell.app().hold_page_syncs(true);
  request_quit(shell.app());
  shell.set_dirty("doc-b", false);
  shell.set_dirty("main", true);
  // The second quit takes over the one still waiting. After release, main, dirty by then, is the
  // only window asked and pending, and doc-b, now clean, is not.
  request_quit(shell.app());
  shell.app().release_page_syncs();
  EXPECT_THAT(shell.app().sent_events(), ElementsAre(close_requested("main", "quit")));
  EXPECT_EQ(shell.quit_pending(), (std::vector<std::string>{"main"}));
}

// ---- a page that does not answer -------------------------------------------

constexpr std::chrono::milliseconds kAnswerWait{5000};

// Keeps one window's requests in order, skipping title changes, so expected lists only show focus,
// page-ending and close requests.
std::vector<RequestKind> requests_for(ShellHarness& shell, std::string_view label) {
  std::vector<RequestKind> kinds;
  for (const auto& request : shell.app().window_requests()) {
    if (request.label == label && request.kind != RequestKind::SetTitle) kinds.push_back(request.kind);
  }
  return kinds;
}

TEST(HungPage, APageThatAnswersOrStillRunsIsNeverInterrupted) {
  struct Case {
    const char* what;
    std::function<void(ShellHarness&)> meanwhile;
  };
  const Case cases[] = {
      {"its page confirmed", [](ShellHarness& shell) { confirm(shell, "doc-b"); }},
      {"its page runs (its user is asked)", [](ShellHarness&) {}},
      {"its page is hung but the window went", [](ShellHarness& shell) {
         shell.app().set_page_responsive("doc-b", false);
         shell.app().destroy_window("doc-b");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellHarness shell;
    open_ready(shell, {{"main", false}, {"doc-b", true}});
    EXPECT_FALSE(shell.app().request_close("doc-b"));
    // A held-back close starts one timer of kAnswerWait. If the page confirmed, still runs, or
    // lost its window by the time it fires, no question is asked and no page is ended.
    EXPECT_THAT(shell.app().pending_timers(), ElementsAre(kAnswerWait));
    c.meanwhile(shell);
    EXPECT_EQ(shell.app().fire_timers(), 1);
    EXPECT_THAT(shell.app().questions(), IsEmpty());
    EXPECT_THAT(requests_for(shell, "doc-b"), ::testing::Not(::testing::Contains(RequestKind::EndPage)));
  }
}

TEST(HungPage, AnUnansweredCloseOfAHungPageAsksAndClosesWithoutSaving) {
  ShellHarness shell;
  open_ready(shell, {{"main", false}, {"doc-b", true}});
  // This title is quoted in the question's message below.
  ASSERT_TRUE(shell.app().set_title("doc-b", "초안.hwp - Pagewren").ok());
  EXPECT_FALSE(shell.app().request_close("doc-b"));
  shell.app().set_page_responsive("doc-b", false);
  shell.app().fire_timers();

  ASSERT_EQ(shell.app().questions().size(), 1u);
  const runtime::Question question = shell.app().questions()[0];
  EXPECT_EQ(question.parent_label, "doc-b");
  EXPECT_EQ(question.title, "창이 응답하지 않아요");
  EXPECT_EQ(question.message, "“초안.hwp - Pagewren” 창이 응답하지 않아요.");
  EXPECT_EQ(question.accept, "저장하지 않고 닫기");
  EXPECT_EQ(question.decline, "기다리기");

  // A second close and another timer while the question is open do not add a second question.
  EXPECT_FALSE(shell.app().request_close("doc-b"));  // asked again while the question is open
  shell.app().fire_timers();
  EXPECT_EQ(shell.app().questions().size(), 1u) << "one question at a time";

  ASSERT_TRUE(shell.app().answer_question(true));
  // Accepting ends the page and then closes the window, in that order. No record is left and the
  // app does not exit.
  EXPECT_THAT(requests_for(shell, "doc-b"), ElementsAre(RequestKind::EndPage, RequestKind::Close));
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
  EXPECT_FALSE(shell.record("doc-b"));
  EXPECT_EQ(shell.app().exit_status(), std::nullopt);
}

TEST(HungPage, KeepWaitingLeavesTheWindowAsItIs) {
  ShellHarness shell;
  open_ready(shell, {{"main", true}});
  shell.app().set_page_responsive("main", false);
  EXPECT_FALSE(shell.app().request_close("main"));
  shell.app().fire_timers();
  // Declining changes nothing: the window and its dirty record stay, and no timer is left running.
  ASSERT_TRUE(shell.app().answer_question(false));
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
  EXPECT_TRUE(shell.record("main")->dirty);
  EXPECT_THAT(shell.app().pending_timers(), IsEmpty());
}

TEST(HungPage, TheQuestionIsWithdrawnWhenThePageRunsAgainOrAnswersAndThePageWins) {
  struct Case {
    const char* what;
    std::function<void(ShellHarness&)> page;
    std::vector<std::string> open_after;
  };
  const Case cases[] = {
      {"the page runs again (its user is asked, and cancels)",
       [](ShellHarness& shell) { shell.app().set_page_responsive("doc-b", true); }, {"main", "doc-b"}},
      {"the page confirms", [](ShellHarness& shell) { confirm(shell, "doc-b"); }, {"main"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellHarness shell;
    open_ready(shell, {{"main", false}, {"doc-b", true}});
    shell.app().set_page_responsive("doc-b", false);
    EXPECT_FALSE(shell.app().request_close("doc-b"));
    shell.app().fire_timers();
    ASSERT_EQ(shell.app().open_questions(), 1);

    c.page(shell);
    // Running again or confirming withdraws the open question, so a late accept returns false and
    // no page is ended. The window stays open in the first case and closes in the second.
    EXPECT_EQ(shell.app().open_questions(), 0);
    EXPECT_FALSE(shell.app().answer_question(true)) << "nothing is left to close the window unsaved";
    EXPECT_EQ(shell.app().open_windows(), c.open_after);
    EXPECT_THAT(requests_for(shell, "doc-b"), ::testing::Not(::testing::Contains(RequestKind::EndPage)));
  }
}

TEST(HungPage, APageThatRunsAgainIsAskedAboutAgainWhenItHangsOnALaterClose) {
  ShellHarness shell;
  open_ready(shell, {{"main", true}});
  shell.app().set_page_responsive("main", false);
  EXPECT_FALSE(shell.app().request_close("main"));
  shell.app().fire_timers();
  shell.app().set_page_responsive("main", true);  // withdrawn
  // The earlier question was withdrawn, so a new hang after a new close asks again, and accepting
  // closes main, the only window.
  shell.app().set_page_responsive("main", false);
  EXPECT_FALSE(shell.app().request_close("main"));
  shell.app().fire_timers();
  EXPECT_EQ(shell.app().open_questions(), 1);
  ASSERT_TRUE(shell.app().answer_question(true));
  EXPECT_THAT(shell.app().open_windows(), IsEmpty());
}

TEST(HungPage, AQuitClosesAHungWindowWhenTheUserSaysSoAndGoesOn) {
  ShellHarness shell;
  open_ready(shell, {{"main", true}, {"doc-b", true}, {"doc-c", true}});
  shell.app().set_page_responsive("doc-b", false);
  request_quit(shell.app());
  confirm(shell, "main");  // doc-b's turn: it never answers
  // doc-b was hung before the quit, so its turn goes unanswered until the timer fires and the
  // question is asked.
  shell.app().fire_timers();
  ASSERT_EQ(shell.app().questions().size(), 1u);
  EXPECT_EQ(shell.app().questions()[0].parent_label, "doc-b");

  ASSERT_TRUE(shell.app().answer_question(true));
  // Accepting ends and closes doc-b after the focus its turn gave it. The quit then moves on to
  // doc-c.
  EXPECT_THAT(requests_for(shell, "doc-b"),
              ElementsAre(RequestKind::Focus, RequestKind::EndPage, RequestKind::Close));
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main", "doc-c"));
  EXPECT_EQ(shell.app().sent_events().back(), close_requested("doc-c", "quit"));
  EXPECT_EQ(shell.quit_pending(), (std::vector<std::string>{"doc-c"}));

  shell.app().set_page_responsive("doc-c", false);  // the last one hangs too
  shell.app().fire_timers();
  // Accepting for the last hung window empties the list, so the app exits with 0.
  ASSERT_TRUE(shell.app().answer_question(true));
  EXPECT_EQ(shell.app().exit_status(), 0);
}

}  // namespace
}  // namespace pagewren
