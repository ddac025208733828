/*
 * Tests how the shell builds the native menu bar from the compiled-in document menu description
 * and how it routes menu clicks. make_app passes a builder through configure_builder with a Host,
 * so tests reach that Host through state<Host>(). Structure tests walk the built items against the
 * parsed RawSpec with recursive helpers. Click tests register route_menu_event and inspect the
 * events sent to windows, and death tests check the fatal messages for malformed entries or a
 * wrong menu count. A global test environment lets the binary re-run itself as a child, so
 * setup_app can be checked with real process arguments.
 */
#include "menu/menu_bar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <memory>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "context/app_context.h"
#include "dialogs/file_dialogs.h"
#include "document_menu/document_menu.h"
#include "host/host.h"
#include "lib.h"
#include "runtime/mock/mock_runtime.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

using runtime::MenuItem;
using runtime::SystemRole;
using runtime::mock::MockApp;
using runtime::mock::SentEvent;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = MenuItem::Kind;

// A mock application with the shell's Host as its managed state.
std::unique_ptr<MockApp> make_app() {
  // The callable given to Host returns 0 on every call, so anything Host derives from it is the
  // same in every test.
  runtime::Builder builder = configure_builder(
      runtime::Builder{}, std::make_shared<Host>(std::make_shared<NativeDialogs>(), [] {
        return std::uint64_t{0};
      }));
  return std::make_unique<MockApp>(std::move(builder), AppContext{});
}

// Shorthand RawEntry builders: a leaf sets id and title, a group also sets child items, and a
// separator sets only the flag.
RawEntry leaf(std::string id, std::string title) {
  return RawEntry{.id = std::move(id), .title = std::move(title)};
}
RawEntry group(std::string id, std::string title, std::vector<RawEntry> items) {
  return RawEntry{.id = std::move(id), .title = std::move(title), .items = std::move(items)};
}
RawEntry separator_entry() { return RawEntry{.separator = true}; }

std::vector<std::string> titles_of(const std::vector<MenuItem>& items) {
  std::vector<std::string> titles;
  for (const auto& item : items) titles.push_back(item.title);
  return titles;
}

struct Counts {
  int leaves = 0, submenus = 0, separators = 0;
  bool operator==(const Counts&) const = default;
};

// Counts at every depth: a submenu counts itself and adds its children's totals, and any other
// non-separator kind counts as a leaf. For example, a submenu holding two leaves and a separator
// gives {2, 1, 1}.
Counts count_items(const std::vector<MenuItem>& items) {
  Counts counts;
  for (const auto& item : items) {
    switch (item.kind) {
      case Kind::Separator: ++counts.separators; break;
      case Kind::Submenu: {
        ++counts.submenus;
        const Counts inner = count_items(item.children);
        counts.leaves += inner.leaves;
        counts.submenus += inner.submenus;
        counts.separators += inner.separators;
        break;
      }
      default: ++counts.leaves;
    }
  }
  return counts;
}

// Depth-first and order-preserving, so found follows the menu's visual order; it recurses into
// every item's children, not only submenus'.
void collect_system_items(const std::vector<MenuItem>& items,
                          std::vector<std::pair<SystemRole, std::string>>& found) {
  for (const auto& item : items) {
    if (item.kind == Kind::System) found.emplace_back(item.role, item.title);
    collect_system_items(item.children, found);
  }
}

// Walks an entry list and its items side by side: same shape, same titles,
// and every custom item carries the stored id unchanged.
void expect_items_follow_entries(const std::vector<MenuItem>& items,
                                 const std::vector<RawEntry>& entries, const std::string& where) {
  // A failed ASSERT returns from this call only, so the caller still checks the sibling submenus.
  ASSERT_EQ(items.size(), entries.size()) << where;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    const auto& entry = entries[i];
    // Builds a location label from the menu title, item index and submenu titles, so a failure
    // names the exact item.
    const std::string here = where + " #" + std::to_string(i);
    if (entry.separator) {
      EXPECT_EQ(item.kind, Kind::Separator) << here;
      continue;
    }
    // Titles are copied from the entry, and every non-separator item is expected to be enabled
    // with no accelerator.
    EXPECT_EQ(item.title, *entry.title) << here;
    EXPECT_TRUE(item.enabled) << here;
    EXPECT_FALSE(item.accelerator) << here;
    if (entry.items) {
      ASSERT_EQ(item.kind, Kind::Submenu) << here;
      // Only the recent submenu is named, for the entries shown at its top.
      EXPECT_EQ(item.id, *entry.id == kRecentMenuId ? *entry.id : "") << here;
      expect_items_follow_entries(item.children, *entry.items, here + " " + *entry.title);
    } else if (item.kind == Kind::Custom) {
      EXPECT_EQ(item.id, *entry.id) << here;
    } else {
      EXPECT_EQ(item.kind, Kind::System) << here << " " << *entry.id;
    }
  }
}

// Eleven submenus: the application menu, nine document menus and the window menu. Only the last
// one carries an id, kWindowMenuId.
TEST(MenuBar, HoldsTheApplicationMenuTheNineDocumentMenusAndTheWindowMenu) {
  auto app = make_app();
  const runtime::MenuBar bar = build_menu_bar(*app);
  EXPECT_THAT(titles_of(bar.submenus), ElementsAre("Pagewren", "파일", "편집", "보기", "입력", "서식",
                                                   "쪽", "보안", "도구", "표", "창"));
  for (const auto& menu : bar.submenus) {
    EXPECT_EQ(menu.kind, Kind::Submenu) << menu.title;
    EXPECT_TRUE(menu.enabled) << menu.title;
  }
  EXPECT_EQ(bar.submenus.back().id, runtime::kWindowMenuId);
  // The bound i + 1 < size skips the window menu, the one submenu with an id.
  for (std::size_t i = 0; i + 1 < bar.submenus.size(); ++i) {
    EXPECT_TRUE(bar.submenus[i].id.empty()) << bar.submenus[i].title;
  }
}

TEST(MenuBar, ApplicationAndWindowMenusHoldTheirSystemItemsAndQuit) {
  auto app = make_app();
  const runtime::MenuBar bar = build_menu_bar(*app);
  const auto& app_menu = bar.submenus.front().children;
  // Seven items: about, separator, hide, hide others, show all, separator, quit. app_role_slots
  // maps the four roles to positions 0, 2, 3 and 4, around the separators at 1 and 5.
  ASSERT_EQ(app_menu.size(), 7u);
  const std::pair<SystemRole, const char*> app_roles[] = {
      {SystemRole::About, "Pagewren 정보"},
      {SystemRole::Hide, "Pagewren 가리기"},
      {SystemRole::HideOthers, "기타 가리기"},
      {SystemRole::ShowAll, "모두 보기"},
  };
  const std::size_t app_role_slots[] = {0, 2, 3, 4};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& item = app_menu[app_role_slots[i]];
    EXPECT_EQ(item.kind, Kind::System);
    EXPECT_EQ(item.role, app_roles[i].first);
    EXPECT_EQ(item.title, app_roles[i].second);
  }
  // The about item must also carry name and version metadata.
  ASSERT_TRUE(app_menu[0].about);
  EXPECT_EQ(app_menu[0].about->name, "Pagewren");
  EXPECT_EQ(app_menu[0].about->version, "0.2.0");
  EXPECT_EQ(app_menu[1].kind, Kind::Separator);
  EXPECT_EQ(app_menu[5].kind, Kind::Separator);
  const auto& quit = app_menu[6];
  EXPECT_EQ(quit.kind, Kind::Custom);
  EXPECT_EQ(quit.id, "quit");
  EXPECT_EQ(quit.title, "Pagewren 종료");
  EXPECT_TRUE(quit.enabled);
  // Quit is a custom item rather than a system role, so its click goes through route_menu_event;
  // it is the one item here with an accelerator.
  EXPECT_EQ(quit.accelerator, "CmdOrCtrl+Q");

  const auto& window_menu = bar.submenus.back().children;
  // Minimize, zoom, separator and bring-all-to-front, in that order.
  ASSERT_EQ(window_menu.size(), 4u);
  EXPECT_EQ(window_menu[0].role, SystemRole::Minimize);
  EXPECT_EQ(window_menu[0].title, "윈도우 축소");
  EXPECT_EQ(window_menu[1].role, SystemRole::Zoom);
  EXPECT_EQ(window_menu[1].title, "확대/축소");
  EXPECT_EQ(window_menu[2].kind, Kind::Separator);
  EXPECT_EQ(window_menu[3].role, SystemRole::BringAllToFront);
  EXPECT_EQ(window_menu[3].title, "모두 앞으로 가져오기");
  for (std::size_t i : {0u, 1u, 3u}) EXPECT_EQ(window_menu[i].kind, Kind::System);
}

TEST(MenuBar, DocumentMenusFollowTheCompiledInDescription) {
  auto app = make_app();
  const runtime::MenuBar bar = build_menu_bar(*app);
  const RawSpec description = parse_document_menu();
  // submenus[i + 1] skips the application menu so it lines up with description.menus[i].
  ASSERT_EQ(description.menus.size(), 9u);
  // Each triple is {leaves, submenus, separators} for one document menu in bar order, as
  // count_items totals them.
  const Counts expected[] = {{13, 1, 5},  {19, 2, 5}, {26, 7, 6}, {53, 8, 12}, {11, 0, 4},
                             {21, 2, 5},  {3, 0, 1},  {15, 3, 4}, {28, 4, 8}};
  for (std::size_t i = 0; i < 9; ++i) {
    const auto& menu = bar.submenus[i + 1];
    EXPECT_EQ(count_items(menu.children), expected[i]) << menu.title;
    expect_items_follow_entries(menu.children, description.menus[i].items, menu.title);
  }
}

TEST(MenuBar, OnlyTheSevenSystemIdsBecomeSystemItemsOfTheDocumentMenus) {
  auto app = make_app();
  // Only seven ids across all document menus map to system roles, and they appear in menu order.
  const auto menus = build_document_menus(*app);
  std::vector<std::pair<SystemRole, std::string>> found;
  collect_system_items(menus, found);
  EXPECT_THAT(found, ElementsAre(std::pair{SystemRole::Undo, std::string("되돌리기")},
                                 std::pair{SystemRole::Redo, std::string("다시 실행")},
                                 std::pair{SystemRole::Cut, std::string("오려 두기")},
                                 std::pair{SystemRole::Copy, std::string("복사하기")},
                                 std::pair{SystemRole::Paste, std::string("붙이기")},
                                 std::pair{SystemRole::SelectAll, std::string("모두 선택")},
                                 std::pair{SystemRole::FullScreen, std::string("전체 화면")}));
}

TEST(MenuItems, TurnHandMadeEntriesIntoItems) {
  auto app = make_app();
  // A separator entry that also has an id, title and items. items[0] shows the flag wins and the
  // extra fields are dropped, leaving no children.
  RawEntry loaded_separator{.separator = true,
                            .id = "편집›붙이기",
                            .title = "붙이기",
                            .items = std::vector<RawEntry>{leaf("a", "A")}};
  // items[2] shows that a group stays a submenu even when its id names a system item, while its
  // child with that id becomes Paste. items[3] shows matching is exact, so a trailing space keeps
  // the item custom.
  const std::vector<RawEntry> entries = {
      loaded_separator,
      group("빈", "빈 메뉴", {}),
      group("편집›붙이기", "붙이기 묶음", {leaf("편집›붙이기", "붙이기"), separator_entry()}),
      leaf("편집›붙이기 ", "붙이기 "),
      leaf("아무거나›다른 것", "문서 정보…"),
      leaf("보기›전체 화면", "온 화면"),
  };
  const auto items = build_menu_items(*app, entries);
  ASSERT_EQ(items.size(), 6u);

  EXPECT_EQ(items[0].kind, Kind::Separator);
  EXPECT_THAT(items[0].children, IsEmpty());

  EXPECT_EQ(items[1].kind, Kind::Submenu);
  EXPECT_EQ(items[1].title, "빈 메뉴");
  EXPECT_TRUE(items[1].enabled);
  EXPECT_THAT(items[1].children, IsEmpty());

  EXPECT_EQ(items[2].kind, Kind::Submenu);
  ASSERT_EQ(items[2].children.size(), 2u);
  EXPECT_EQ(items[2].children[0].kind, Kind::System);
  EXPECT_EQ(items[2].children[0].role, SystemRole::Paste);
  EXPECT_EQ(items[2].children[1].kind, Kind::Separator);

  EXPECT_EQ(items[3].kind, Kind::Custom);
  EXPECT_EQ(items[3].id, "편집›붙이기 ");
  EXPECT_EQ(items[3].title, "붙이기 ");

  EXPECT_EQ(items[4].kind, Kind::Custom);
  EXPECT_EQ(items[4].id, "아무거나›다른 것");
  EXPECT_EQ(items[4].title, "문서 정보…");
  EXPECT_TRUE(items[4].enabled);
  EXPECT_FALSE(items[4].accelerator);

  // A system item keeps the entry's own title.
  EXPECT_EQ(items[5].kind, Kind::System);
  EXPECT_EQ(items[5].role, SystemRole::FullScreen);
  EXPECT_EQ(items[5].title, "온 화면");
}

TEST(MenuItemsDeathTest, AnEntryWithoutIdOrTitleEndsTheProcess) {
  // The threadsafe style re-executes the binary for each death statement instead of forking the
  // current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto app = make_app();
  const RawEntry no_id{.title = "제목"};
  const RawEntry no_title{.id = "파일›x"};
  // The id is checked before the title, so an entry with neither fails on the id. A missing title
  // inside a group's children is also fatal.
  EXPECT_DEATH(build_menu_items(*app, {no_id}),
               "생성된 메뉴 항목엔 id 가 있다\\(document-menu.generated.json\\)");
  EXPECT_DEATH(build_menu_items(*app, {RawEntry{}}),
               "생성된 메뉴 항목엔 id 가 있다\\(document-menu.generated.json\\)");
  EXPECT_DEATH(build_menu_items(*app, {no_title}),
               "생성된 메뉴 항목엔 title 이 있다\\(document-menu.generated.json\\)");
  EXPECT_DEATH(build_menu_items(*app, {group("묶음", "묶음", {leaf("a", "A"), no_title})}),
               "생성된 메뉴 항목엔 title 이 있다");
}

TEST(MenuBarDeathTest, ADescriptionWithoutNineMenusEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto app = make_app();
  // eight drops the last menu and ten repeats it; each message reports the actual count against
  // the required nine. The last line shows the explicit-spec overload accepting the parsed
  // description.
  RawSpec eight = parse_document_menu();
  RawSpec ten = eight;
  eight.menus.pop_back();
  ten.menus.push_back(ten.menus.back());
  const char* sentence =
      "문서 메뉴는 늘 아홉 개다\\(파일·편집·보기·입력·서식·쪽·보안·도구·표 — "
      "document-menu.generated.json\\)";
  EXPECT_DEATH(build_menu_bar(*app, eight), std::string(sentence) + ": 8 개, 9 개여야 해요");
  EXPECT_DEATH(build_menu_bar(*app, ten), std::string(sentence) + ": 10 개, 9 개여야 해요");
  EXPECT_EQ(build_menu_bar(*app, parse_document_menu()).submenus.size(), 11u);
}

// ---- clicks ----------------------------------------------------------------

class MenuClicks : public ::testing::Test {
 protected:
  // Before each test, three windows exist and route_menu_event is registered as the menu handler.
  void SetUp() override {
    app_ = make_app();
    for (const char* label : {"main", "doc-1", "doc-2"}) {
      ASSERT_TRUE(app_->create_window({.label = label}).ok());
    }
    app_->on_menu_event(route_menu_event);
  }
  // Writes last_focused directly under the Host lock, so tests choose the click target without
  // focus events.
  void focus(std::optional<std::string> label) {
    app_->state<Host>().lock()->last_focused = std::move(label);
  }
  std::unique_ptr<MockApp> app_;
};

// Any id other than quit is sent only to the last-focused window, as a native-menu-command whose
// payload is the id unchanged, trailing space included.
TEST_F(MenuClicks, GoOnlyToTheLastFocusedWindowWithTheIdVerbatim) {
  focus("doc-1");
  app_->click_menu("파일›새 문서");
  app_->click_menu("아무 id ");
  EXPECT_THAT(app_->sent_events(),
              ElementsAre(SentEvent{"doc-1", "native-menu-command", "파일›새 문서"},
                          SentEvent{"doc-1", "native-menu-command", "아무 id "}));
}

// With no focused window a click sends nothing. A failed send is recorded as undelivered, and the
// app does not exit.
TEST_F(MenuClicks, DoNothingWithoutAFocusedWindowAndIgnoreAFailedSend) {
  focus(std::nullopt);
  app_->click_menu("파일›새 문서");
  app_->click_menu("파일›불러오기");
  EXPECT_THAT(app_->sent_events(), IsEmpty());

  focus("doc-1");
  app_->fail_event_sends(true);
  app_->click_menu("파일›새 문서");
  ASSERT_EQ(app_->sent_events().size(), 1u);
  EXPECT_FALSE(app_->sent_events().front().delivered);
  EXPECT_FALSE(app_->exit_status());
}

TEST_F(MenuClicks, QuitRunsTheQuitProtocolAndSendsNoMenuCommand) {
  focus("doc-1");
  // With nothing unsaved, quit exits with status 0 and sends no event.
  app_->click_menu("quit");
  EXPECT_EQ(app_->exit_status(), 0);
  EXPECT_THAT(app_->sent_events(), IsEmpty());
}

// doc-2 is ready and dirty, so quit does not exit. It sends close-requested with payload "quit" to
// doc-2, even though no window is focused.
TEST_F(MenuClicks, QuitWithUnsavedWorkAsksThatWindowInsteadOfTheFocusedOne) {
  auto& host = app_->state<Host>();
  host.frontend_ready("doc-2");
  host.set_dirty("doc-2", true);
  focus(std::nullopt);
  app_->click_menu("quit");
  EXPECT_FALSE(app_->exit_status());
  EXPECT_THAT(app_->sent_events(), ElementsAre(SentEvent{"doc-2", "close-requested", "quit"}));
}

// ---- start-up ----------------------------------------------------------------

const EmbeddedAssetTable& empty_table() {
  static const EmbeddedAssetTable table({}, {}, {});
  return table;
}

TEST(MenuStartUp, InstallsTheBarAndRoutesItsClicks) {
  runtime::mock::MockBackend backend;
  // In a full start-up the bar is installed before the scenario runs; the closing quit click ends
  // the run with status 0.
  backend.scenario = [](MockApp& app) {
    ASSERT_TRUE(app.menu());
    EXPECT_EQ(app.menu()->submenus.size(), 11u);
    app.state<Host>().lock()->last_focused = "main";
    app.click_menu("파일›새 문서");
    EXPECT_THAT(app.sent_events(), ElementsAre(SentEvent{"main", "native-menu-command", "파일›새 문서"}));
    app.click_menu("quit");
  };
  EXPECT_EQ(run_with(backend, empty_table()), 0);
}

TEST(MenuStartUpDeathTest, ABarThatCannotBeInstalledStopsStartUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  runtime::mock::MockBackend backend;
  // A menu that fails to install makes setup fail; run_with then ends the process with the setup
  // message followed by the menu error.
  backend.before_start = [](MockApp& app) { app.fail_menu("메뉴를 달 수 없어요"); };
  EXPECT_DEATH(run_with(backend, empty_table()), "애플리케이션을 설정하지 못했어요: 메뉴를 달 수 없어요");
}

// The start-up arguments are the process's own, so the order of the bar and
// the arguments is checked in a second run of this program that is given a
// document: the child runs setup_app from a test environment and exits with
// the verdict before any test.
constexpr const char* kChildMode = "PAGEWREN_MENU_SETUP_CHILD";

// Does nothing unless the child-mode variable is set. In the child it builds an app with a main
// window, optionally makes the menu fail, and runs setup_app. It exits with 0 when success comes
// with a routed document pending on main and an installed menu, or failure comes with nothing
// routed and no menu.
class SetupChild : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* mode = std::getenv(kChildMode);
    if (mode == nullptr) return;
    const bool failing_menu = std::string_view(mode) == "failing-menu";
    auto app = make_app();
    // Exit code 2 marks a main window that could not be created, separate from a wrong verdict,
    // which exits with 1.
    if (!app->create_window({.label = "main"}).ok()) std::_Exit(2);
    if (failing_menu) app->fail_menu("메뉴를 달 수 없어요");
    const Status status = setup_app(*app, std::make_shared<NativeDialogs>());
    const WindowState* main = app->state<Host>().lock()->find_window("main");
    const bool routed = main != nullptr && !main->pending.empty();
    const bool as_expected = failing_menu ? (!status.ok() && !routed && !app->menu())
                                          : (status.ok() && routed && app->menu());
    // _Exit ends the child at once, before any test runs and without running static destructors.
    std::_Exit(as_expected ? 0 : 1);
  }
};
// Registers the environment during static initialization; googletest takes ownership, and the
// pointer itself is unused.
[[maybe_unused]] auto* const setup_child =
    ::testing::AddGlobalTestEnvironment(new SetupChild);

int run_child(const char* mode, const std::filesystem::path& document) {
  // The running binary's path comes from /proc/self/exe, a Linux path.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  // The filter selects one existing test, but the environment's SetUp exits the child before any
  // test runs.
  const std::string filter = "--gtest_filter=MenuStartUp.InstallsTheBarAndRoutesItsClicks";
  const std::string argument = document;
  std::vector<std::string> environment = {std::string(kChildMode) + "=" + mode};
  // The child receives the mode variable first, then a copy of the parent's whole environment.
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()),
                             const_cast<char*>(argument.c_str()), nullptr};
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  // Returns -1 if spawning fails or the child ends abnormally, otherwise the child's exit code;
  // argv and envp point into the strings and vectors above.
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The document path is the child's own command-line argument. Both runs must exit 0, so it is
// routed when the menu installs and not routed when it fails.
TEST(MenuStartUp, TheBarComesBeforeTheArgumentsAndItsFailureRoutesNone) {
  testing::TempDir dir;
  const auto document = dir.write("a.hwp", "hwp");
  EXPECT_EQ(run_child("installs", document), 0) << "the argument was not routed";
  EXPECT_EQ(run_child("failing-menu", document), 0) << "the argument was routed after a failure";
}

}  // namespace
}  // namespace pagewren
