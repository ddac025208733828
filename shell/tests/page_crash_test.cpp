// A window whose page dies with its web process gets its documents back from
// disk, and a page that keeps crashing is left alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

TEST(PageCrash, APageThatKeepsCrashingIsNotReloadedAndItsWindowCloses) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("a.hwp", "A");
  shell.frontend_ready("main");
  ASSERT_TRUE(deliver_open(shell.app(), "main", doc));
  // Crashes far apart are no loop.
  for (int i = 0; i < 5; ++i) {
    shell.frontend_ready("main");
    shell.advance_clock(60'000);
    EXPECT_TRUE(shell.app().crash_page("main")) << i;
  }
  // The last of those starts a loop: two more quick reloads, then none.
  for (int i = 0; i < 2; ++i) {
    EXPECT_THAT(shell.frontend_ready("main"), ElementsAre(doc.string()));
    shell.set_dirty("main", true);
    shell.advance_clock(2'000);
    EXPECT_TRUE(shell.app().crash_page("main")) << i;
  }
  shell.frontend_ready("main");
  shell.set_dirty("main", true);
  shell.advance_clock(2'000);
  EXPECT_FALSE(shell.app().crash_page("main"));
  EXPECT_TRUE(shell.app().request_close("main"));
  EXPECT_THAT(shell.events("close-requested"), IsEmpty());
}

}  // namespace
}  // namespace pagewren
