// The menu bar as GTK shows it: what each window's bar holds, what a click on
// an item does, and the one shortcut it registers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "menu/menu_bar.h"
#include "runtime/gtk/facilities.h"
#include "runtime/gtk/menu_accelerator.h"
#include "menu_widgets.h"

namespace pagewren::runtime::gtk {
namespace {

using ::testing::ElementsAre;
using Kind = MenuItem::Kind;
using pagewren::testing::children_of;
using pagewren::testing::label_in;
using pagewren::testing::shown;
using pagewren::testing::shown_entries;

// An id that mixes non-ASCII text, a separator glyph, spaces, a slash and a trailing blank. The
// click test expects it back byte for byte, so nothing along the way may trim, split or escape it.
constexpr char kOddId[] = "편집›이상한 ⟷ a/b ";  // with a trailing blank

// Builds a clickable item. Only Custom items carry an id for the click callback to receive. accel
// defaults to none, so only items given one here get a shortcut.
MenuItem custom(std::string id, std::string title, std::optional<std::string> accel = {}) {
  MenuItem item;
  item.kind = Kind::Custom;
  item.id = std::move(id);
  item.title = std::move(title);
  item.accelerator = std::move(accel);
  return item;
}
// System items carry a role instead of an id. The click test expects that activating one never
// reaches the click callback.
MenuItem system(SystemRole role, std::string title) {
  MenuItem item;
  item.kind = Kind::System;
  item.role = role;
  item.title = std::move(title);
  return item;
}
MenuItem separator() {
  MenuItem item;
  item.kind = Kind::Separator;
  return item;
}
// id stays empty unless given. set_head looks submenus up by this id, so in the sample bar only
// "편집›하위" and the window menu can be addressed.
MenuItem submenu(std::string title, std::vector<MenuItem> children, std::string id = {}) {
  MenuItem item;
  item.kind = Kind::Submenu;
  item.title = std::move(title);
  item.id = std::move(id);
  item.children = std::move(children);
  return item;
}

// The bar used by install() and by the repeated install: three top-level submenus, exactly one
// accelerator (on quit), one disabled custom item, one nested submenu with an id, and the window
// menu keyed by kWindowMenuId. Changing it breaks counts in several tests, such as the single
// registered shortcut and the six-entry edit menu.
MenuBar sample_bar() {
  MenuItem about = system(SystemRole::About, "Pagewren 정보");
  about.about = AboutInfo{"Pagewren", "0.2.0"};
  MenuItem off = custom("편집›꺼짐", "꺼짐");
  off.enabled = false;
  MenuBar bar;
  bar.submenus = {
      submenu("Pagewren",
              {about, separator(), system(SystemRole::Hide, "Pagewren 가리기"),
               system(SystemRole::HideOthers, "기타 가리기"), system(SystemRole::ShowAll, "모두 보기"),
               separator(), custom("quit", "Pagewren 종료", "CmdOrCtrl+Q")}),
      submenu("편집",
              {system(SystemRole::Undo, "되돌리기"), system(SystemRole::SelectAll, "모두 선택"),
               separator(), custom(kOddId, "이상한_항목…"), off,
               submenu("하위", {custom("편집›하위›안쪽", "안쪽")}, "편집›하위")}),
      submenu("창",
              {system(SystemRole::Minimize, "윈도우 축소"), system(SystemRole::Zoom, "확대/축소"),
               separator(), system(SystemRole::BringAllToFront, "모두 앞으로 가져오기")},
              std::string(kWindowMenuId)),
  };
  return bar;
}

GtkWidget* entry_named(GtkWidget* shell, std::string_view text) {
  GtkWidget* item = pagewren::testing::find_entry(shell, text);
  // Reports a non-fatal failure and returns nullptr instead of asserting, so a missing entry is
  // named in the output while the test goes on.
  if (item == nullptr) ADD_FAILURE() << "no entry " << text;
  return item;
}
GtkWidget* menu_of(GtkWidget* shell, std::string_view title) {
  GtkWidget* item = entry_named(shell, title);
  // Yields nullptr when the titled entry is missing, so a chained lookup like menu_of(menu_of(bar,
  // "편집"), "하위") can be checked once at the end.
  return item ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
}

GtkWidget* bar_in(GtkBox* box) {
  auto children = children_of(GTK_WIDGET(box));
  // The bar must be the box's first child, above the page that was packed at construction.
  // Anything else in that slot counts as no bar.
  return !children.empty() && GTK_IS_MENU_BAR(children.front()) ? children.front() : nullptr;
}

template <class Done>
void spin_until(Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Iterates the default main context without blocking (FALSE), so the deadline is checked between
  // iterations. After the limit it returns silently, and the caller's own check reports the
  // timeout, as ASSERT_TRUE(loaded) does.
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
  }
}

// A window with a content box that already holds the page's place.
struct TestWindow {
  // Default member initializers create the widgets before the constructor body packs them. Once
  // packed, the page and box belong to the window's widget tree, so destroying the window tears
  // down all three.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkBox* box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  GtkWidget* page = gtk_label_new("page");

  explicit TestWindow(GtkApplication* app) {
    gtk_window_set_application(GTK_WINDOW(window), app);  // app actions reach its widgets
    gtk_box_pack_start(box, page, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(box));
  }
  ~TestWindow() {
    // The first test relies on this destroy to model a window that closes before install, via
    // gone.reset().
    if (window) gtk_widget_destroy(window);
  }
};

class MenuFacilityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both variables must be set before gtk_init_check, or GTK ignores them. The accessibility
    // bridge stays off and GSettings uses an in-memory backend, so the tests need no session
    // services.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // A static application shared by every test in the suite. Each test's MenuFacility is built on
    // this same instance.
    app_ = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(app_), nullptr, nullptr));
  }

  // The lambdas read focused_ and view_ when they are called, not when they are built, so a test
  // may set those fields after constructing the facility. focused_ stays nullptr unless a test
  // sets it.
  WindowDirectory directory() {
    WindowDirectory windows;
    windows.focused_window = [this] { return focused_; };
    windows.all_windows = [this] { return std::vector<GtkWindow*>{focused_}; };
    windows.view_of = [this](GtkWindow*) { return view_; };
    windows.window_by_label = [](std::string_view) -> GtkWindow* { return nullptr; };
    return windows;
  }

  void install(MenuFacility& facility) {
    // Records each delivered id in clicks_, so tests compare the exact sequence. The ASSERT inside
    // this void helper ends only the helper, not the calling test.
    ASSERT_TRUE(facility.install(sample_bar(), [this](std::string id) { clicks_.push_back(id); }).ok());
  }

  static GtkApplication* app_;
  GtkWindow* focused_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<std::string> clicks_;
};
GtkApplication* MenuFacilityTest::app_ = nullptr;

// Windows attached before install get the bar at install time. One destroyed before then must be
// skipped. A window attached after install gets the bar at once, and a repeated attach must not
// add a second bar.
TEST_F(MenuFacilityTest, EveryWindowGetsTheBarAtTheTopOfItsContent) {
  MenuFacility facility(app_, directory());
  TestWindow early(app_), late(app_);
  auto gone = std::make_unique<TestWindow>(app_);
  facility.attach(GTK_WINDOW(early.window), early.box);
  facility.attach(GTK_WINDOW(gone->window), gone->box);
  gone.reset();  // closed before the install
  // early is attached, yet no bar exists before install.
  EXPECT_EQ(bar_in(early.box), nullptr);

  install(facility);
  facility.attach(GTK_WINDOW(late.window), late.box);
  facility.attach(GTK_WINDOW(late.window), late.box);  // once only

  for (GtkBox* box : {early.box, late.box}) {
    GtkWidget* bar = bar_in(box);
    ASSERT_NE(bar, nullptr);
    EXPECT_THAT(shown_entries(bar), ElementsAre("Pagewren", "편집", "창"));
    // Two children means the bar plus the page. A duplicate attach would make three.
    EXPECT_EQ(children_of(GTK_WIDGET(box)).size(), 2u);
  }
}

TEST_F(MenuFacilityTest, SubmenusShowTitlesAsTheyStandWithSeparatorLinesBetweenSections) {
  MenuFacility facility(app_, directory());
  TestWindow window(app_);
  install(facility);
  facility.attach(GTK_WINDOW(window.window), window.box);
  GtkWidget* bar = bar_in(window.box);
  ASSERT_NE(bar, nullptr);

  // "---" is how shown_entries renders a separator. Titles must appear unaltered, including the
  // underscore and "…" in "이상한_항목…", and the disabled "꺼짐" is still listed.
  EXPECT_THAT(shown_entries(menu_of(bar, "Pagewren")),
              ElementsAre("Pagewren 정보", "---", "Pagewren 가리기", "기타 가리기", "모두 보기",
                          "---", "Pagewren 종료"));
  GtkWidget* edit = menu_of(bar, "편집");
  EXPECT_THAT(shown_entries(edit),
              ElementsAre("되돌리기", "모두 선택", "---", "이상한_항목…", "꺼짐", "하위"));
  EXPECT_THAT(shown_entries(menu_of(edit, "하위")), ElementsAre("안쪽"));
  EXPECT_THAT(shown_entries(menu_of(bar, "창")),
              ElementsAre("윈도우 축소", "확대/축소", "---", "모두 앞으로 가져오기"));
}

TEST_F(MenuFacilityTest, ClickingACustomItemDeliversItsIdVerbatim) {
  MenuFacility facility(app_, directory());
  TestWindow window(app_);
  install(facility);
  facility.attach(GTK_WINDOW(window.window), window.box);
  GtkWidget* bar = bar_in(window.box);
  GtkWidget* edit = menu_of(bar, "편집");

  // Activating items directly skips pointer input. Items at top level, in a nested submenu, and in
  // another top-level menu must all report their ids.
  gtk_menu_item_activate(GTK_MENU_ITEM(entry_named(edit, "이상한_항목…")));
  gtk_menu_item_activate(GTK_MENU_ITEM(entry_named(menu_of(edit, "하위"), "안쪽")));
  gtk_menu_item_activate(GTK_MENU_ITEM(entry_named(menu_of(bar, "Pagewren"), "Pagewren 종료")));
  GtkWidget* off = entry_named(edit, "꺼짐");
  // The disabled item is insensitive. Activating it anyway must deliver nothing, so clicks_ ends
  // with three ids, not four.
  EXPECT_FALSE(gtk_widget_get_sensitive(off));
  gtk_menu_item_activate(GTK_MENU_ITEM(off));
  gtk_menu_item_activate(GTK_MENU_ITEM(entry_named(edit, "되돌리기")));  // a system item: no click

  // Order follows activation order. kOddId is compared with its trailing blank intact.
  EXPECT_THAT(clicks_, ElementsAre(kOddId, "편집›하위›안쪽", "quit"));
}

// The head items of a submenu: what each shows, its tooltip, and that its
// label reads no mnemonic or markup.
struct HeadItem {
  std::string text;
  std::string tooltip;
  // A defaulted operator== needs C++20. PrintTo lets gtest print mismatching items as {text |
  // tooltip}.
  bool operator==(const HeadItem&) const = default;
  friend void PrintTo(const HeadItem& item, std::ostream* out) {
    *out << "{" << item.text << " | " << item.tooltip << "}";
  }
};
// Takes at most count items from the top and skips children without a label, such as separators.
// Each collected label must have markup off and no mnemonic (GDK_KEY_VoidSymbol), so "<b>", "&"
// and "_" show literally.
std::vector<HeadItem> head_items(GtkWidget* submenu, std::size_t count) {
  std::vector<HeadItem> items;
  for (GtkWidget* item : children_of(submenu)) {
    if (items.size() == count) break;
    GtkLabel* label = label_in(item);
    if (!label) continue;
    EXPECT_FALSE(gtk_label_get_use_markup(label));
    EXPECT_EQ(gtk_label_get_mnemonic_keyval(label), static_cast<guint>(GDK_KEY_VoidSymbol));
    // The tooltip comes back as a newly allocated copy or NULL. It is copied into the std::string
    // and then freed.
    gchar* tooltip = gtk_widget_get_tooltip_text(item);
    items.push_back({gtk_label_get_text(label), tooltip ? tooltip : ""});
    g_free(tooltip);
  }
  return items;
}

TEST_F(MenuFacilityTest, TheHeadOfANamedSubmenuFollowsEveryChangeInEveryWindow) {
  MenuFacility facility(app_, directory());
  TestWindow first(app_), second(app_);
  // set_head must fail before any bar is installed.
  EXPECT_FALSE(facility.set_head("편집›하위", {}).ok()) << "no bar yet";
  install(facility);
  facility.attach(GTK_WINDOW(first.window), first.box);

  // 196 'n's plus ".hwp" makes 200 characters. The expected label keeps 24 leading 'n's, an
  // ellipsis, then 21 'n's and ".hwp": 50 characters in all. The tooltip keeps the full path.
  const std::string long_name = std::string(196, 'n') + ".hwp";
  const std::vector<RecentEntry> entries = {
      {"/문서/a_b.hwp", "a_b.hwp", 4},
      {"/문서/<b>굵게</b>.hwp", "<b>굵게</b>.hwp", 3},
      {"/문서/x & y &amp;.hwpx", "x & y &amp;.hwpx", 2},
      {"/문서/" + long_name, long_name, 1},
  };
  const std::vector<HeadItem> all = {
      {"a_b.hwp", "/문서/a_b.hwp"},
      {"<b>굵게</b>.hwp", "/문서/<b>굵게</b>.hwp"},
      {"x & y &amp;.hwpx", "/문서/x & y &amp;.hwpx"},
      {std::string(24, 'n') + "…" + std::string(21, 'n') + ".hwp", "/문서/" + long_name},
  };
  ASSERT_TRUE(facility.set_head("편집›하위", recent_menu_items(entries)).ok());
  // A window attached after set_head must still get the current head.
  facility.attach(GTK_WINDOW(second.window), second.box);  // attached after the change
  for (GtkBox* box : {first.box, second.box}) {
    GtkWidget* submenu = menu_of(menu_of(bar_in(box), "편집"), "하위");
    ASSERT_NE(submenu, nullptr);
    EXPECT_EQ(head_items(submenu, 4), all);
    // Four heads, a separator, then the submenu's own "안쪽" make six.
    EXPECT_EQ(shown_entries(submenu).size(), 6u);
    EXPECT_EQ(shown_entries(submenu)[4], "---");
    EXPECT_EQ(shown_entries(submenu)[5], "안쪽");
  }

  // A click on an entry gives its id; then one goes, then all.
  GtkWidget* submenu = menu_of(menu_of(bar_in(second.box), "편집"), "하위");
  gtk_menu_item_activate(GTK_MENU_ITEM(entry_named(submenu, "a_b.hwp")));
  EXPECT_THAT(clicks_, ElementsAre("recent:/문서/a_b.hwp"));

  ASSERT_TRUE(facility.set_head("편집›하위", recent_menu_items({entries[1], entries[3]})).ok());
  for (GtkBox* box : {first.box, second.box}) {
    GtkWidget* each = menu_of(menu_of(bar_in(box), "편집"), "하위");
    EXPECT_EQ(head_items(each, 2), (std::vector<HeadItem>{all[1], all[3]}));
    // Two heads, the separator and "안쪽" make four. A new head replaces the old one rather than
    // adding to it.
    EXPECT_EQ(shown_entries(each).size(), 4u);
  }
  ASSERT_TRUE(facility.set_head("편집›하위", {}).ok());
  for (GtkBox* box : {first.box, second.box}) {
    // With an empty head, the separator goes too and only the original child remains.
    EXPECT_THAT(shown_entries(menu_of(menu_of(bar_in(box), "편집"), "하위")), ElementsAre("안쪽"));
  }

  EXPECT_FALSE(facility.set_head("편집›없음", {}).ok());
  // An unknown submenu id is rejected, and so is a head containing a System item.
  EXPECT_FALSE(facility.set_head("편집›하위", {system(SystemRole::Copy, "복사")}).ok());
}

// Reads the shortcut an accel label shows. It returns 0 with no modifiers when the label is
// missing or not an accel label, so callers treat 0 as no shortcut.
guint accel_key_of(GtkWidget* item, GdkModifierType* mods) {
  guint key = 0;
  *mods = GdkModifierType(0);
  if (GtkLabel* label = label_in(item); label && GTK_IS_ACCEL_LABEL(label)) {
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, mods);
  }
  return key;
}

// Builds a synthetic Control key press and feeds it through the window's event handling, the path
// GTK's accelerators take. Keycode and group come from the first keymap entry for the keyval and
// stay 0 when the keymap has none.
void press_ctrl(GtkWidget* window, guint keyval) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.state = GDK_CONTROL_MASK;
  event->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count)) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_widget_event(window, event);
  gdk_event_free(event);
}

TEST_F(MenuFacilityTest, OnlyTheQuitItemHasAShortcutAndCtrlQClicksIt) {
  MenuFacility facility(app_, directory());
  TestWindow window(app_);
  install(facility);
  facility.attach(GTK_WINDOW(window.window), window.box);
  // Showing the window realizes it, so gtk_widget_get_window in press_ctrl returns a GdkWindow
  // rather than NULL.
  gtk_widget_show_all(window.window);
  GtkWidget* bar = bar_in(window.box);

  std::vector<std::string> with_accel;
  for (const char* title : {"Pagewren", "편집", "창"}) {
    // Only the direct entries of each top-level submenu are checked, not those inside "하위".
    for (GtkWidget* item : children_of(menu_of(bar, title))) {
      GdkModifierType mods;
      if (guint key = accel_key_of(item, &mods)) {
        with_accel.push_back(shown(item));
        EXPECT_EQ(key, GDK_KEY_q);
        // "CmdOrCtrl+Q" is expected to show as Control+q.
        EXPECT_EQ(mods, GDK_CONTROL_MASK);
      }
    }
  }
  EXPECT_THAT(with_accel, ElementsAre("Pagewren 종료"));

  gchar** registered = gtk_application_list_action_descriptions(app_);
  // Exactly one action with accelerators may be registered on the shared application.
  EXPECT_EQ(g_strv_length(registered), 1u);
  g_strfreev(registered);

  // Ctrl+C has no registered shortcut, so only Ctrl+Q leaves a click.
  press_ctrl(window.window, GDK_KEY_c);
  press_ctrl(window.window, GDK_KEY_q);
  EXPECT_THAT(clicks_, ElementsAre("quit"));
}

TEST_F(MenuFacilityTest, InstallWorksOnceAndAnUnknownAcceleratorFailsIt) {
  MenuFacility facility(app_, directory());
  MenuBar bad;
  bad.submenus = {submenu("파일", {custom("x", "x", "Hyper+Q")})};
  // "Hyper" is not a known modifier, so the whole install fails. That failed attempt must not
  // block the successful install that follows.
  EXPECT_FALSE(facility.install(bad, [](std::string) {}).ok());

  install(facility);
  // Once a bar is installed, a second install is refused.
  EXPECT_FALSE(facility.install(sample_bar(), [](std::string) {}).ok());
}

TEST(MenuAccelerator, TranslatesToGtkSyntax) {
  struct Case {
    const char* ours;
    const char* gtk;  // nullptr: an error
  };
  // Both "CmdOrCtrl" and "CommandOrControl" map to <Primary>, and "Ctrl" maps to <Control>. A "+"
  // after the separator means the plus key. A trailing "+" with no key, an unknown modifier or an
  // unknown key name is an error.
  const Case cases[] = {
      {"CmdOrCtrl+Q", "<Primary>q"},
      {"CommandOrControl+Shift+Z", "<Primary><Shift>z"},
      {"Ctrl+Alt+Delete", "<Control><Alt>Delete"},
      {"F11", "F11"},
      {"CmdOrCtrl++", "<Primary>plus"},
      {"Hyper+Q", nullptr},
      {"CmdOrCtrl+", nullptr},
      {"CmdOrCtrl+NoSuchKey", nullptr},
  };
  for (const Case& c : cases) {
    auto result = gtk_accelerator(c.ours);
    if (c.gtk) {
      // ASSERT stops at the first unexpected error and prints the converter's message.
      ASSERT_TRUE(result.ok()) << c.ours << ": " << result.error();
      EXPECT_EQ(*result, c.gtk) << c.ours;
    } else {
      EXPECT_FALSE(result.ok()) << c.ours;
    }
  }
}

std::vector<GtkAboutDialog*> about_dialogs() {
  std::vector<GtkAboutDialog*> result;
  // The returned list does not hold references on the windows, so only the list itself is freed.
  GList* list = gtk_window_list_toplevels();
  for (GList* each = list; each; each = each->next) {
    if (GTK_IS_ABOUT_DIALOG(each->data)) result.push_back(GTK_ABOUT_DIALOG(each->data));
  }
  g_list_free(list);
  return result;
}

TEST_F(MenuFacilityTest, AboutShowsOneDialogWithNameAndVersion) {
  MenuFacility facility(app_, directory());
  TestWindow window(app_);
  // Set before activation so the dialog can be made transient for this window.
  focused_ = GTK_WINDOW(window.window);
  install(facility);
  facility.attach(focused_, window.box);
  GtkWidget* about = entry_named(menu_of(bar_in(window.box), "Pagewren"), "Pagewren 정보");

  gtk_menu_item_activate(GTK_MENU_ITEM(about));
  // A second activation must reuse the open dialog, not create another.
  gtk_menu_item_activate(GTK_MENU_ITEM(about));
  auto dialogs = about_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_STREQ(gtk_about_dialog_get_program_name(dialogs[0]), "Pagewren");
  EXPECT_STREQ(gtk_about_dialog_get_version(dialogs[0]), "0.2.0");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialogs[0])), focused_);
  // GTK's own texts, under the Korean locale the tests run in.
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialogs[0])), "Pagewren 정보");
  // The close button is the widget bound to the GTK_RESPONSE_DELETE_EVENT response.
  GtkWidget* close = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialogs[0]), GTK_RESPONSE_DELETE_EVENT);
  ASSERT_NE(close, nullptr);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(close)), "닫기(_C)");

  gtk_dialog_response(GTK_DIALOG(dialogs[0]), GTK_RESPONSE_DELETE_EVENT);
  // The toplevel list includes hidden windows, so an empty result means the dialog was destroyed,
  // not just hidden.
  EXPECT_TRUE(about_dialogs().empty());
}

// Evaluates the selection script and spins the main loop until the callback sets done. If
// evaluation fails, value is null and text stays empty, but done is still set so the wait ends.
std::string page_selection(WebKitWebView* view) {
  std::string text;
  bool done = false;
  struct Wait {
    std::string* text;
    bool* done;
  } wait{&text, &done};
  webkit_web_view_evaluate_javascript(
      view, "window.getSelection().toString()", -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* wait = static_cast<Wait*>(data);
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
          char* string = jsc_value_to_string(value);
          *wait->text = string;
          g_free(string);
          g_object_unref(value);
        }
        *wait->done = true;
      },
      &wait);
  spin_until([&] { return done; });
  return text;
}

TEST_F(MenuFacilityTest, EditingItemsRunInTheFocusedWindowsView) {
  MenuFacility facility(app_, directory());
  TestWindow window(app_);
  // view_ is what directory().view_of returns. It replaces the placeholder label, so the box holds
  // only the page view until attach adds the bar.
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_remove(GTK_CONTAINER(window.box), window.page);
  gtk_box_pack_start(window.box, GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_widget_show_all(window.window);
  focused_ = GTK_WINDOW(window.window);
  install(facility);
  facility.attach(focused_, window.box);

  bool loaded = false;
  // The unary + turns the captureless lambda into a plain function pointer for G_CALLBACK. The
  // handler is disconnected at the end because loaded lives on this stack frame.
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                   }),
                   &loaded);
  webkit_web_view_load_html(view_, "<body contenteditable>안녕 세상</body>", nullptr);
  spin_until([&] { return loaded; });
  ASSERT_TRUE(loaded);
  // Nothing is selected before the menu item runs.
  EXPECT_EQ(page_selection(view_), "");

  // The System SelectAll item must act on the view that view_of returns for the focused window,
  // without passing through the click callback.
  gtk_menu_item_activate(GTK_MENU_ITEM(entry_named(menu_of(bar_in(window.box), "편집"), "모두 선택")));
  EXPECT_EQ(page_selection(view_), "안녕 세상");
  EXPECT_TRUE(clicks_.empty());
  g_signal_handlers_disconnect_by_data(view_, &loaded);
}

}  // namespace
}  // namespace pagewren::runtime::gtk
