// Documents from outside the program that arrive while a quit runs wait for
// its outcome: opened when the quit ends and the program keeps running,
// refused when the quit ends the program. A page's user who keeps a window
// open ends the quit that asked it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "host/close_quit.h"
#include "lib.h"
#include "support/shell_harness.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

namespace fs = std::filesystem;
using runtime::Json;
using testing::ShellHarness;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Makes each label a ready, dirty window, so a quit must ask it. main is not opened again, only
// marked.
void open_dirty(ShellHarness& shell, const std::vector<std::string>& labels) {
  for (const auto& label : labels) {
    if (label != "main") shell.open_blank_window(label);
    shell.frontend_ready(label);
    shell.set_dirty(label, true);
  }
}

// A second launch as the desktop runtime raises it; the answer it got, once
// it got one.
std::shared_ptr<std::optional<bool>> launch(ShellHarness& shell, const fs::path& path) {
  // The answer starts empty and is filled by the event's callback, so an empty optional means the
  // launch is still waiting.
  auto answer = std::make_shared<std::optional<bool>>();
  on_run_event(shell.app(), runtime::RunEvent{runtime::RunEventKind::Opened,
                                              {"file://" + path.string()},
                                              [answer](bool taken) { answer->emplace(taken); }});
  return answer;
}

// Whether a window that exists holds the document.
bool holds(ShellHarness& shell, const fs::path& path) {
  // Both checks are needed: the host may still name a holder whose window has been destroyed.
  auto located = shell.host().locate_document(path);
  return located && located->holder_label && shell.app().has_window(*located->holder_label);
}

void answer_close(ShellHarness& shell, const std::string& label, Json arguments = Json::object()) {
  // confirm_close must reply null. The empty default arguments act as a confirmation, as the cases
  // below use them.
  EXPECT_EQ(testing::json_reply(shell.invoke("confirm_close", std::move(arguments), label)), Json(nullptr));
}

TEST(LaunchDuringQuit, OpensAtOnceWhileNoQuitRuns) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("c.hwp", "C");
  open_dirty(shell, {"main"});
  const auto answer = launch(shell, doc);
  EXPECT_EQ(*answer, true);
  EXPECT_TRUE(holds(shell, doc));
}

TEST(LaunchDuringQuit, WaitsAndOpensWhenTheQuitEndsWithoutTheExit) {
  struct Case {
    const char* what;
    std::function<void(ShellHarness&)> end_the_quit;
  };
  // Each case ends the quit without an exit. The waiting launch must then be answered true and its
  // document opened, and recent must list it alone.
  const Case cases[] = {
      {"the asked page's user cancels",
       [](ShellHarness& shell) { answer_close(shell, "main", Json{{"confirmed", false}}); }},
      {"a save in the asked page fails, after another window answered",
       [](ShellHarness& shell) {
         answer_close(shell, "main");
         answer_close(shell, "doc-b", Json{{"confirmed", false}});
       }},
      {"a window's own close is held back", [](ShellHarness& shell) { shell.app().request_close("doc-b"); }},
      {"every window of the quit goes", [](ShellHarness& shell) {
         shell.app().destroy_window("main");
         shell.app().destroy_window("doc-b");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellHarness shell;
    TempDir dir;
    const auto doc = dir.write("c.hwp", "C");
    open_dirty(shell, {"main", "doc-b"});
    request_quit(shell.app());

    const auto answer = launch(shell, doc);
    EXPECT_EQ(*answer, std::nullopt) << "answered before the quit ended";
    EXPECT_FALSE(holds(shell, doc));
    // While the launch waits, the document is not yet in recent.
    EXPECT_THAT(shell.recent(), IsEmpty());

    c.end_the_quit(shell);
    EXPECT_EQ(shell.quit_pending(), std::nullopt);
    EXPECT_EQ(shell.app().exit_status(), std::nullopt);
    EXPECT_EQ(*answer, true);
    EXPECT_TRUE(holds(shell, doc));
    ASSERT_EQ(shell.recent().size(), 1u);
    EXPECT_EQ(shell.recent()[0].key, doc.string());
  }
}

TEST(LaunchDuringQuit, IsRefusedWhenTheQuitEndsTheProgram) {
  struct Case {
    const char* what;
    std::function<void(ShellHarness&)> end_the_quit;
  };
  // Each case ends the quit with exit status 0. The waiting launch is answered false, and nothing
  // is opened or recorded.
  const Case cases[] = {
      {"the last asked page confirms", [](ShellHarness& shell) { answer_close(shell, "main"); }},
      {"a new quit finds nothing unsaved",
       [](ShellHarness& shell) {
         shell.set_dirty("main", false);
         request_quit(shell.app());
       }},
      {"the asked page dies", [](ShellHarness& shell) { shell.app().crash_page("main"); }},
      {"the hung page is closed without saving", [](ShellHarness& shell) {
         // main stops responding and the timers fire. The host then asks a question, which is
         // answered yes.
         shell.app().set_page_responsive("main", false);
         shell.app().fire_timers();
         ASSERT_TRUE(shell.app().answer_question(true));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellHarness shell;
    TempDir dir;
    const auto doc = dir.write("c.hwp", "C");
    open_dirty(shell, {"main"});
    request_quit(shell.app());
    const auto answer = launch(shell, doc);
    EXPECT_EQ(*answer, std::nullopt);

    c.end_the_quit(shell);
    EXPECT_EQ(shell.app().exit_status(), 0);
    EXPECT_EQ(*answer, false);
    EXPECT_FALSE(holds(shell, doc));
    EXPECT_THAT(shell.recent(), IsEmpty());
    // Only main remains; no window was made for the refused document.
    EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
  }
}

// Before it lists its dirty windows a quit learns what its clean pages
// reported; a launch in that time waits too, or the quit would close it.
TEST(LaunchDuringQuit, WaitsWhileTheQuitLearnsWhatCleanPagesReported) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("c.hwp", "C");
  shell.frontend_ready("main");
  // Holding syncs keeps the quit in the step before it lists dirty windows; exactly one sync is
  // waiting.
  shell.app().hold_page_syncs(true);
  request_quit(shell.app());
  ASSERT_EQ(shell.app().waiting_syncs(), 1);
  const auto answer = launch(shell, doc);
  EXPECT_EQ(*answer, std::nullopt);
  EXPECT_FALSE(holds(shell, doc));
  // Once released, the sync reports main clean, so the quit exits and the launch is refused.
  shell.app().release_page_syncs();
  EXPECT_EQ(shell.app().exit_status(), 0);
  EXPECT_EQ(*answer, false);
}

TEST(LaunchDuringQuit, ANewQuitKeepsItWaitingForThatQuit) {
  ShellHarness shell;
  TempDir dir;
  const auto a = dir.write("a.hwp", "A");
  const auto b = dir.write("b.hwp", "B");
  open_dirty(shell, {"main", "doc-b"});
  request_quit(shell.app());
  const auto first = launch(shell, a);
  // While the first launch waits, a second quit asks main again. One cancel from main ends the
  // quit and answers both launches.
  request_quit(shell.app());  // asks main again
  const auto second = launch(shell, b);
  EXPECT_EQ(*first, std::nullopt);

  answer_close(shell, "main", Json{{"confirmed", false}});
  EXPECT_EQ(*first, true);
  EXPECT_EQ(*second, true);
  EXPECT_TRUE(holds(shell, a));
  EXPECT_TRUE(holds(shell, b));
}

TEST(ConfirmClose, AKeptWindowEndsTheQuitThatAskedItAndStays) {
  ShellHarness shell;
  open_dirty(shell, {"main", "doc-b"});
  request_quit(shell.app());
  // Cancelling at main ends the whole quit before doc-b is asked, and main keeps its dirty record.
  answer_close(shell, "main", Json{{"confirmed", false}});
  EXPECT_EQ(shell.quit_pending(), std::nullopt);
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main", "doc-b"));
  EXPECT_TRUE(shell.record("main")->dirty);
  EXPECT_EQ(shell.events("close-requested").size(), 1u) << "doc-b is not asked";

  // A later confirm of the other window closes that window alone.
  answer_close(shell, "doc-b");
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
  EXPECT_EQ(shell.app().exit_status(), std::nullopt);
}

TEST(ConfirmClose, AnAnswerThatIsNoBooleanIsRefusedAndChangesNothing) {
  ShellHarness shell;
  open_dirty(shell, {"main"});
  request_quit(shell.app());
  // A string where a boolean belongs is refused with a message naming the field. The quit still
  // waits on main.
  const auto refused = testing::rejection(shell.invoke("confirm_close", Json{{"confirmed", "no"}}, "main"));
  ASSERT_TRUE(refused);
  EXPECT_THAT(*refused, ::testing::HasSubstr("confirmed"));
  EXPECT_EQ(shell.quit_pending(), (std::vector<std::string>{"main"}));
  EXPECT_EQ(shell.app().exit_status(), std::nullopt);
}

}  // namespace
}  // namespace pagewren
