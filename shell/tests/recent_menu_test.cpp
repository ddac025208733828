// The recent documents in 파일›최근 사용 문서: items made from the list, the
// submenu following every change of it, and the desktop's recently used
// files getting every document opened or saved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/file_dialogs.h"
#include "host/routing.h"
#include "lib.h"
#include "menu/menu_bar.h"
#include "paths/utf8.h"
#include "support/shell_harness.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

using runtime::Json;
using runtime::MenuItem;
using runtime::mock::SentEvent;
using testing::json_reply;
using testing::raw_of;
using testing::rejection;
using testing::ShellHarness;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Counts UTF-8 characters rather than bytes by counting every byte that is not a continuation byte
// (top bits 10). For "가", only the first of its three bytes counts, so it counts as one.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(ShortenedName, KeepsShortNamesAndCutsLongOnesInTheMiddle) {
  // Its shortening keeps the first 24 characters, then "…", then the last 25, which gives the 50
  // characters of the expected value: 1 + 23 + 1 + 17 + 8.
  const std::string long_ascii = "a" + repeated("x", 190) + "-end.hwp";  // 199 + 1 characters
  const std::string long_korean = repeated("가", 196) + ".hwp";
  struct Case {
    std::string name;
    std::string expected;
  };
  // A name of exactly 50 characters (46 + ".hwp") is kept whole. Both long names cut to 24
  // characters, the ellipsis, and a 25-character tail that ends in the extension. For the Korean
  // name that is 24 + 1 + 21 + 4.
  const Case cases[] = {
      {"", ""},
      {"보고서.hwp", "보고서.hwp"},
      {repeated("가", 46) + ".hwp", repeated("가", 46) + ".hwp"},  // exactly the limit
      {long_ascii, "a" + repeated("x", 23) + "…" + repeated("x", 17) + "-end.hwp"},
      {long_korean, repeated("가", 24) + "…" + repeated("가", 21) + ".hwp"},
  };
  for (const auto& c : cases) {
    const std::string shown = shortened_name(c.name);
    EXPECT_EQ(shown, c.expected) << c.name;
    // The limit is measured in characters, so a Korean name of 50 characters passes although it is
    // far more than 50 bytes.
    EXPECT_LE(characters(shown), kRecentNameLimit) << c.name;
    // A cut that fell inside a multi-byte character would leave invalid UTF-8 and fail here.
    EXPECT_TRUE(utf8::is_valid(shown)) << c.name;
  }
  EXPECT_EQ(characters(shortened_name(long_korean)), kRecentNameLimit);
}

// Titles keep "_", "<" and "&" as they stand. Two entries with the same name in different folders
// still differ by id and tooltip, which are both the full key. Items carry no accelerator.
TEST(RecentMenuItems, ShowEachNameLiterallyWithItsPathAsTooltipAndKeyAsId) {
  const std::string long_name = repeated("긴", 196) + ".hwp";
  const std::vector<RecentEntry> entries = {
      {"/문서/a_b <c> & d.hwp", "a_b <c> & d.hwp", 3},
      {"/문서/" + long_name, long_name, 2},
      {"/다른 곳/a_b <c> & d.hwp", "a_b <c> & d.hwp", 1},
  };
  const auto items = recent_menu_items(entries);
  ASSERT_EQ(items.size(), 3u);
  const std::string titles[] = {"a_b <c> & d.hwp", shortened_name(long_name), "a_b <c> & d.hwp"};
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].kind, MenuItem::Kind::Custom);
    EXPECT_EQ(items[i].id, "recent:" + entries[i].key);
    EXPECT_EQ(items[i].title, titles[i]);
    EXPECT_EQ(items[i].tooltip, entries[i].key);
    EXPECT_TRUE(items[i].enabled);
    EXPECT_FALSE(items[i].accelerator);
  }
}

// The shell as start-up wires it, over a data folder that holds a recent list.
class RecentMenu : public ::testing::Test {
 protected:
  // Three documents exist, but the stored list names only b_ then a_ (openedAt 2 and 1). c_
  // therefore enters the list only when it is opened. The data folder is set before setup_app so
  // that set-up finds this list. The "<&>" in b_'s name checks that markup characters survive into
  // the menu.
  void SetUp() override {
    a_ = dir_.write("docs/a.hwp", "a");
    b_ = dir_.write("docs/b_<&>.hwpx", "b");
    c_ = dir_.write("docs/c.hwp", "c");
    dir_.write("data/recent-documents.json",
               R"([{"key":")" + b_.native() + R"(","name":"b_<&>.hwpx","openedAt":2},)" +
                   R"({"key":")" + a_.native() + R"(","name":"a.hwp","openedAt":1}])");
    shell_.app().set_app_data_dir(dir_ / "data");
    ASSERT_TRUE(setup_app(shell_.app(), std::make_shared<NativeDialogs>()));
  }

  // The submenu's head as keys; every item must be the entry's item.
  std::vector<std::string> shown_keys() {
    // The "(never set)" marker makes any ElementsAre check fail visibly when setup never filled
    // the submenu.
    auto head = shell_.app().submenu_head(kRecentMenuId);
    if (!head) return {"(never set)"};
    const auto expected = recent_menu_items(shell_.recent());
    EXPECT_EQ(head->size(), expected.size());
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < head->size(); ++i) {
      const MenuItem& item = (*head)[i];
      // Each shown item must match, field by field, the item built from the host's current list. A
      // stale submenu fails here even when its keys happen to agree.
      if (i < expected.size()) {
        EXPECT_EQ(item.id, expected[i].id);
        EXPECT_EQ(item.title, expected[i].title);
        EXPECT_EQ(item.tooltip, expected[i].tooltip);
      }
      // Strips the item-id prefix so that the callers can compare the keys with paths.
      keys.push_back(item.id.substr(kRecentItemPrefix.size()));
    }
    return keys;
  }

  TempDir dir_;
  std::filesystem::path a_, b_, c_;
  ShellHarness shell_;
};

TEST_F(RecentMenu, ShowsTheStoredListAndFollowsOpensRemovalsAndClearing) {
  EXPECT_THAT(shown_keys(), ElementsAre(b_.native(), a_.native()));

  // An external open puts c_ in front. Opening a_ again moves it to the front instead of adding a
  // second a_.
  route_external_open(shell_.app(), c_);
  EXPECT_THAT(shown_keys(), ElementsAre(c_.native(), b_.native(), a_.native()));
  open_in_window(shell_.app(), a_);
  EXPECT_THAT(shown_keys(), ElementsAre(a_.native(), c_.native(), b_.native()));

  EXPECT_EQ(json_reply(shell_.invoke("recent_remove", Json{{"key", c_.native()}})), Json(nullptr));
  EXPECT_THAT(shown_keys(), ElementsAre(a_.native(), b_.native()));

  std::filesystem::remove(b_);
  // Opening a recent entry whose file is gone is refused, and the entry is removed from the list
  // and from the submenu.
  EXPECT_EQ(rejection(shell_.invoke("recent_open", Json{{"key", b_.native()}})),
            "파일을 찾을 수 없어요. 최근 문서에서 지웠어요.");
  EXPECT_THAT(shown_keys(), ElementsAre(a_.native()));

  EXPECT_EQ(json_reply(shell_.invoke("recent_clear")), Json(nullptr));
  EXPECT_THAT(shown_keys(), IsEmpty());
}

TEST_F(RecentMenu, AnEntrysClickReachesTheFocusedPageAsRecentAndItsKey) {
  shell_.app().focus_window("main");
  const auto head = shell_.app().submenu_head(kRecentMenuId);
  ASSERT_TRUE(head && head->size() == 2u);
  // The click goes to the focused window "main" as a "native-menu-command" event whose payload is
  // the item id, "recent:" plus the key.
  shell_.app().click_menu(head->front().id);
  EXPECT_THAT(shell_.events("native-menu-command"),
              ElementsAre(SentEvent{"main", "native-menu-command", Json("recent:" + b_.native())}));
}

TEST_F(RecentMenu, EveryDocumentOpenedOrSavedGoesToTheDesktopsRecentFiles) {
  route_external_open(shell_.app(), a_);
  shell_.frontend_ready("main");
  // save_over writes to the path granted by the external open, after the page is ready.
  auto saved = shell_.invoke("save_over", raw_of("new"), "main", {{"x-path", a_.native()}});
  EXPECT_EQ(json_reply(saved), Json(nullptr));
  shell_.dialogs().queue(dir_ / "docs/saved as");
  // The dialog answers without an extension; the reply shows the saved path ending in ".hwp".
  saved = shell_.invoke("save_as", raw_of("x"), "main", {{"x-name", "copy.hwp"}});
  const auto saved_as = dir_ / "docs/saved as.hwp";
  EXPECT_EQ(json_reply(saved), Json(saved_as.native()));
  // The desktop list keeps one entry per open or save, so a_ appears twice (opened, then saved
  // over). The menu list holds each key once, newest first.
  EXPECT_THAT(shell_.app().recent_documents(), ElementsAre(a_, a_, saved_as));
  EXPECT_THAT(shown_keys(), ElementsAre(saved_as.native(), a_.native(), b_.native()));

  // A refused save reaches neither list.
  EXPECT_TRUE(rejection(shell_.invoke("save_over", raw_of("x"), "main", {{"x-path", c_.native()}})));
  // c_ was never granted to "main", so save_over is refused and the desktop list stays at three.
  EXPECT_EQ(shell_.app().recent_documents().size(), 3u);
}

}  // namespace
}  // namespace pagewren
