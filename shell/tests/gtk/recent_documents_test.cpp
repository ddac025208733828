// The recent documents in the desktop program: the shell's list shown in
// 파일›최근 사용 문서 of the real bar, a click reaching the page, and GTK's
// recently used files.
#include <atomic>
#include <fstream>

#include "app_harness.h"
#include "menu_widgets.h"
#include "runtime/gtk/glib_ptr.h"
#include "dialogs/file_dialogs.h"
#include "host/host.h"
#include "lib.h"

namespace pagewren::testing {
namespace {

// 파일›최근 사용 문서 in the window's bar.
GtkWidget* recent_submenu(GtkWindow* window) {
  // The bar is taken as the first child of the window's content; when that is not a menu bar, or
  // an entry is missing, null is returned so the caller can assert.
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
  GtkWidget* bar = children_of(content).front();
  if (!GTK_IS_MENU_BAR(bar)) return nullptr;
  GtkWidget* file = find_entry(bar, "파일");
  if (!file) return nullptr;
  GtkWidget* recent = find_entry(gtk_menu_item_get_submenu(GTK_MENU_ITEM(file)), "최근 사용 문서");
  return recent ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(recent)) : nullptr;
}

// The tooltip comes back as a newly allocated copy that is freed here, or null when none is set,
// giving an empty string.
std::string tooltip_of(GtkWidget* item) {
  gchar* text = gtk_widget_get_tooltip_text(item);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// The program's own wiring: the shell's Host, commands, window events and
// start-up, over a data folder that already holds a recent list.
runtime::Builder shell_builder() {
  auto host = std::make_shared<Host>(std::make_shared<NativeDialogs>(), now_millis);
  runtime::Builder builder = configure_builder(runtime::Builder{}, host);
  builder.setup([](runtime::App& app) { return setup_app(app, std::make_shared<NativeDialogs>()); });
  return builder;
}

TEST(RecentDocuments, TheBarListsTheEntriesFollowsChangesAndAClickReachesThePage) {
  const TempDir docs;
  const auto first = docs.write("a_b <c> & d.hwp", "a");
  // A 196-letter stem is too long for the menu: the expected entry keeps its first 24 and last 21
  // letters around an ellipsis, then .hwp, and the full path goes into the tooltip.
  const auto second = docs.write(std::string(196, 'n') + ".hwp", "b");
  AppRun run(shell_builder(), "Recent");
  // The recent list is written into the app's data folder before run starts, so the bars are built
  // from a list already on disk; openedAt 2 over 1 puts the first document on top, and its name
  // with < > & must show as plain text.
  const auto data = std::filesystem::path(g_get_user_data_dir()) /
                    run.app().context().identity.identifier;
  std::filesystem::create_directories(data);
  std::ofstream(data / "recent-documents.json")
      << R"([{"key":")" << first.native() << R"(","name":"a_b <c> & d.hwp","openedAt":2},)"
      << R"({"key":")" << second.native() << R"(","name":")" << second.filename().native()
      << R"(","openedAt":1}])";

  run.run([&](runtime::gtk::GtkApp& app) {
    run.wait_for_page("main");
    ASSERT_TRUE(app.create_window({.label = "doc-1", .title = "Pagewren"}));
    const std::string long_shown = std::string(24, 'n') + "…" + std::string(21, 'n') + ".hwp";
    // Both the first window and one made afterwards must carry the entries, then a separator and
    // the clear item.
    for (const char* label : {"main", "doc-1"}) {
      GtkWidget* recent = recent_submenu(app.window_of(label));
      ASSERT_NE(recent, nullptr) << label;
      EXPECT_EQ(shown_entries(recent),
                (std::vector<std::string>{"a_b <c> & d.hwp", long_shown, "---", "메뉴 지우기"}))
          << label;
      EXPECT_EQ(tooltip_of(find_entry(recent, long_shown)), second.native()) << label;
    }

    WebKitWebView* view = app.view_of("main");
    run_in_page(view, R"(
      window.menuCommands = [];
      await window.__PAGEWREN__.listen('native-menu-command', payload => window.menuCommands.push(payload));
      return 0;)");
    // The click is made with main as the last focused window, whose page holds the listener that
    // records the command.
    app.state<Host>().lock()->last_focused = "main";
    gtk_menu_item_activate(GTK_MENU_ITEM(find_entry(recent_submenu(app.window_of("main")), long_shown)));
    // The page gets recent: followed by the clicked document's full path, not its shortened text.
    const auto expected = runtime::Json::array({"recent:" + second.native()});
    const auto received = [&] {
      return runtime::Json::parse(run_in_page(view, "return window.menuCommands;").value, nullptr, false);
    };
    EXPECT_TRUE(spin_until([&] { return received() == expected; })) << received().dump();

    // A removal from a worker reaches every window's bar.
    std::atomic<bool> removed = false;
    // The removal runs on a worker; spin_until keeps the loop running, and once removed is true
    // both windows' bars must have dropped the first document.
    app.spawn([&] {
      app.state<Host>().recent_remove(first.native());
      removed = true;
    });
    ASSERT_TRUE(spin_until([&] { return removed.load(); }));
    for (const char* label : {"main", "doc-1"}) {
      EXPECT_EQ(shown_entries(recent_submenu(app.window_of(label))),
                (std::vector<std::string>{long_shown, "---", "메뉴 지우기"}))
          << label;
    }
    // After clearing, only the clear item stays, with no separator before it.
    app.state<Host>().recent_clear();
    EXPECT_EQ(shown_entries(recent_submenu(app.window_of("doc-1"))), std::vector<std::string>{"메뉴 지우기"});
  });
}

TEST(RecentDocuments, AddedDocumentsReachGtksRecentlyUsedFiles) {
  const TempDir docs;
  const auto document = docs.write("최근 문서.hwp", "a");
  // GTK's recent manager is asked by file URI, so the path is turned into one before the run.
  runtime::gtk::GCharPtr uri(g_filename_to_uri(document.c_str(), nullptr, nullptr));
  AppRun run({}, "RecentFiles");
  run.run([&](runtime::gtk::GtkApp& app) {
    GtkRecentManager* recent = gtk_recent_manager_get_default();
    EXPECT_FALSE(gtk_recent_manager_has_item(recent, uri.get()));
    std::atomic<bool> added = false;
    app.spawn([&] {
      app.add_recent_document(document);  // from a worker, as an open does
      added = true;
    });
    // The item is added from a worker, so the loop spins until the flag is set and GTK reports the
    // item.
    EXPECT_TRUE(spin_until([&] { return added && gtk_recent_manager_has_item(recent, uri.get()); }));
  });
  // Once the run has ended, the recently used list must have been written to the user data folder.
  const auto bookmarks = std::filesystem::path(g_get_user_data_dir()) / "recently-used.xbel";
  EXPECT_TRUE(std::filesystem::exists(bookmarks));
}

}  // namespace
}  // namespace pagewren::testing
