// A window whose page dies with its web process gets its documents back from
// disk and its user is told; a close or quit that waited on it goes on; a
// page that keeps crashing takes its window with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/close_quit.h"
#include "host/routing.h"
#include "support/shell_harness.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

namespace fs = std::filesystem;
using runtime::Json;
using runtime::mock::SentEvent;
using testing::ShellHarness;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(PageCrash, TheReloadedPageGetsEveryDocumentTheWindowHeldInOrder) {
  ShellHarness shell;
  TempDir dir;
  const auto b = dir.write("나중.hwp", "B");
  const auto a = dir.write("먼저.hwp", "A");
  shell.frontend_ready("main");
  ASSERT_TRUE(deliver_open(shell.app(), "main", a));
  ASSERT_TRUE(deliver_open(shell.app(), "main", b));
  shell.dialogs().queue(dir / "사본.hwpx");
  ASSERT_EQ(testing::json_reply(shell.invoke("save_as", testing::raw_of("edited"), "main",
                                             {{"x-name", "%EC%82%AC%EB%B3%B8.hwpx"}})),
            Json((dir / "사본.hwpx").string()));
  shell.set_dirty("main", true);

  EXPECT_TRUE(shell.app().crash_page("main"));
  const auto record = shell.record("main");
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->ready);
  EXPECT_FALSE(record->dirty);  // what was unsaved died with the page
  // Opened again while the page reloads: still queued once.
  route_external_open(shell.app(), b);
  EXPECT_THAT(shell.frontend_ready("main"),
              ElementsAre(a.string(), b.string(), (dir / "사본.hwpx").string()));
  for (const auto& path : {a, b}) {
    EXPECT_TRUE(testing::bytes_reply(shell.invoke("read_file", Json{{"path", path.string()}})));
  }
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
}

// Crashes of main's page far apart, then quick ones until the shell stops
// reloading it; gives whether the last crash was reloaded.
bool crash_until_the_loop_ends(ShellHarness& shell, const fs::path& doc) {
  for (int i = 0; i < 5; ++i) {  // crashes far apart are no loop
    shell.frontend_ready("main");
    shell.advance_clock(60'000);
    EXPECT_TRUE(shell.app().crash_page("main")) << i;
  }
  for (int i = 0; i < 2; ++i) {  // the last of those starts a loop: two more quick reloads
    EXPECT_THAT(shell.frontend_ready("main"), ElementsAre(doc.string()));
    shell.set_dirty("main", true);
    shell.advance_clock(2'000);
    EXPECT_TRUE(shell.app().crash_page("main")) << i;
  }
  shell.frontend_ready("main");
  shell.advance_clock(2'000);
  return shell.app().crash_page("main");
}

TEST(PageCrash, APageThatKeepsCrashingIsNotReloadedAndItsWindowCloses) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("a.hwp", "A");
  shell.open_blank_window("doc-other");
  shell.frontend_ready("main");
  ASSERT_TRUE(deliver_open(shell.app(), "main", doc));
  ASSERT_TRUE(shell.app().set_title("main", "a.hwp - Pagewren").ok());

  EXPECT_FALSE(crash_until_the_loop_ends(shell, doc));
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("doc-other"));
  EXPECT_FALSE(shell.record("main"));
  EXPECT_THAT(shell.events("close-requested"), IsEmpty());
  // Two reloads with unsaved work were told in the window, the end apart.
  ASSERT_EQ(shell.app().notices().size(), 3u);
  const runtime::Notice told = shell.app().notices().back();
  EXPECT_EQ(told.parent_label, std::nullopt);  // its window is gone
  EXPECT_EQ(told.title, "창을 닫았어요");
  EXPECT_EQ(told.message, "“a.hwp - Pagewren” 창의 페이지가 계속 멈춰서 창을 닫았어요.");
  EXPECT_EQ(told.detail, "저장된 문서는 다시 열 수 있어요.");
  EXPECT_EQ(told.button, "확인");

  // Its document is free: every way of opening it opens it afresh.
  const std::string label = testing::label_after_next();
  EXPECT_EQ(testing::json_reply(shell.invoke("recent_open", Json{{"key", doc.string()}}, "doc-other")),
            Json(nullptr));
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("doc-other", label));
  EXPECT_THAT(shell.frontend_ready(label), ElementsAre(doc.string()));
}

TEST(PageCrash, AWindowWithUnsavedWorkIsToldItsPageWasReloaded) {
  struct Case {
    const char* what;
    bool dirty;
    bool with_document;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"unsaved work in a document from disk", true, true,
       "“a.hwp - Pagewren” 창의 페이지가 멈춰서 저장된 파일에서 다시 불러왔어요."},
      {"unsaved work in a new document", true, false,
       "“a.hwp - Pagewren” 창의 페이지가 멈춰서 다시 불러왔어요."},
      {"nothing unsaved", false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellHarness shell;
    TempDir dir;
    shell.frontend_ready("main");
    if (c.with_document) {
      ASSERT_TRUE(deliver_open(shell.app(), "main", dir.write("a.hwp", "A")));
    }
    ASSERT_TRUE(shell.app().set_title("main", "a.hwp - Pagewren").ok());
    shell.set_dirty("main", c.dirty);

    EXPECT_TRUE(shell.app().crash_page("main"));
    EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
    if (!c.message) {
      EXPECT_THAT(shell.app().notices(), IsEmpty());
      continue;
    }
    ASSERT_EQ(shell.app().notices().size(), 1u);
    const runtime::Notice told = shell.app().notices()[0];
    EXPECT_EQ(told.parent_label, "main");  // in the window itself
    EXPECT_EQ(told.title, "페이지가 멈췄어요");
    EXPECT_EQ(told.message, *c.message);
    EXPECT_EQ(told.detail, "저장하지 않은 내용은 사라졌어요.");
    EXPECT_EQ(told.button, "확인");
  }
}

// ---- a crash while a close or a quit waits on the window ----------------------

SentEvent close_requested(std::string label, std::string payload) {
  return {std::move(label), "close-requested", Json(std::move(payload)), true};
}

void open_dirty(ShellHarness& shell, const std::vector<std::string>& labels) {
  for (const auto& label : labels) {
    if (label != "main") shell.open_blank_window(label);
    shell.frontend_ready(label);
    shell.set_dirty(label, true);
  }
}

TEST(PageCrash, TheQuitMovesOnWhenTheAskedPageDies) {
  ShellHarness shell;
  open_dirty(shell, {"main", "doc-b"});
  request_quit(shell.app());
  EXPECT_TRUE(shell.app().crash_page("main"));  // main reloads, clean

  EXPECT_EQ(shell.app().sent_events().back(), close_requested("doc-b", "quit"));
  EXPECT_EQ(shell.quit_pending(), (std::vector<std::string>{"doc-b"}));
  EXPECT_EQ(shell.app().exit_status(), std::nullopt);
  shell.frontend_ready("main");
  EXPECT_EQ(testing::json_reply(shell.invoke("confirm_close", Json::object(), "doc-b")), Json(nullptr));
  EXPECT_EQ(shell.app().exit_status(), 0);
}

TEST(PageCrash, ACrashOfTheQuitsLastWindowEndsTheProgram) {
  ShellHarness shell;
  open_dirty(shell, {"main", "doc-b"});
  request_quit(shell.app());
  // doc-b dies before its turn: main's answer is then the last one needed.
  EXPECT_TRUE(shell.app().crash_page("doc-b"));
  EXPECT_EQ(shell.quit_pending(), (std::vector<std::string>{"main"}));
  EXPECT_EQ(testing::json_reply(shell.invoke("confirm_close", Json::object(), "main")), Json(nullptr));
  EXPECT_EQ(shell.app().exit_status(), 0);
  EXPECT_EQ(shell.events("close-requested").size(), 1u);

  ShellHarness alone;
  open_dirty(alone, {"main"});
  request_quit(alone.app());
  alone.app().crash_page("main");
  EXPECT_EQ(alone.app().exit_status(), 0);
  EXPECT_EQ(alone.quit_pending(), std::nullopt);
}

TEST(PageCrash, AWaitingCloseCompletesWhenThePageDies) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("a.hwp", "A");
  open_dirty(shell, {"main", "doc-b"});
  ASSERT_TRUE(deliver_open(shell.app(), "doc-b", doc));
  ASSERT_TRUE(shell.app().set_title("doc-b", "a.hwp - Pagewren").ok());
  EXPECT_FALSE(shell.app().request_close("doc-b"));

  EXPECT_FALSE(shell.app().crash_page("doc-b")) << "a closing window is not reloaded";
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
  EXPECT_FALSE(shell.record("doc-b"));
  ASSERT_EQ(shell.app().notices().size(), 1u);
  EXPECT_EQ(shell.app().notices()[0].message, "“a.hwp - Pagewren” 창의 페이지가 멈춰서 저장하지 않고 창을 닫았어요.");
  EXPECT_EQ(shell.app().notices()[0].detail, "저장하지 않은 내용은 사라졌어요. 저장된 문서는 다시 열 수 있어요.");
  EXPECT_EQ(shell.app().exit_status(), std::nullopt);
}

TEST(PageCrash, ACloseTheUserCancelledDoesNotCloseTheWindowWhenItsPageDiesLater) {
  ShellHarness shell;
  open_dirty(shell, {"main"});
  EXPECT_FALSE(shell.app().request_close("main"));
  EXPECT_EQ(testing::json_reply(shell.invoke("confirm_close", Json{{"confirmed", false}}, "main")),
            Json(nullptr));
  EXPECT_TRUE(shell.app().crash_page("main"));
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
  EXPECT_TRUE(shell.record("main"));
}

}  // namespace
}  // namespace pagewren
