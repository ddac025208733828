// The web view's context menu: only WebKit's editing items stay, so nothing
// in it can navigate or reload the page.
#include "runtime/gtk/context_menu.h"

#include <vector>

#include "app_harness.h"

namespace pagewren::testing {
namespace {

using Action = WebKitContextMenuAction;
constexpr Action kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// A menu of stock items; kSeparator stands for a separator.
WebKitContextMenu* menu_of(const std::vector<Action>& actions) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (Action action : actions) {
    webkit_context_menu_append(menu, action == kSeparator
                                         ? webkit_context_menu_item_new_separator()
                                         : webkit_context_menu_item_new_from_stock_action(action));
  }
  return menu;
}

std::vector<Action> actions_of(WebKitContextMenu* menu) {
  std::vector<Action> actions;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    actions.push_back(webkit_context_menu_item_is_separator(item)
                          ? kSeparator
                          : webkit_context_menu_item_get_stock_action(item));
  }
  return actions;
}

struct FilterCase {
  const char* what;
  std::vector<Action> offered;
  bool inspector;
  std::vector<Action> kept;
};

TEST(ContextMenu, KeepsOnlyTheEditingItemsWithTidySeparators) {
  const std::vector<FilterCase> cases = {
      {"the page's background: navigation only",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       false,
       {}},
      {"a selection in text that can be edited",
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE},
       false,
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE}},
      {"a link and an image around a copy",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       false,
       {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"the inspector under automation",
       {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       true,
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}},
      {"media and fonts",
       {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU},
       false,
       {}},
  };
  for (const auto& c : cases) {
    WebKitContextMenu* menu = menu_of(c.offered);
    EXPECT_EQ(runtime::gtk::filter_context_menu(menu, c.inspector), c.kept.empty()) << c.what;
    EXPECT_EQ(actions_of(menu), c.kept) << c.what;
    g_object_unref(menu);
  }
}

TEST(ContextMenu, EveryWindowsViewFiltersTheMenuItIsAboutToShow) {
  AppRun run;
  run.run([&](runtime::gtk::GtkApp& app) {
    ASSERT_TRUE(app.create_window({.label = "doc-1", .title = "Pagewren"}));
    for (const char* label : {"main", "doc-1"}) {
      WebKitContextMenu* menu =
          menu_of({WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator,
                   WEBKIT_CONTEXT_MENU_ACTION_PASTE});
      gboolean hidden = TRUE;
      g_signal_emit_by_name(app.view_of(label), "context-menu", menu, nullptr, nullptr, &hidden);
      EXPECT_FALSE(hidden) << label;
      EXPECT_EQ(actions_of(menu), (std::vector<Action>{WEBKIT_CONTEXT_MENU_ACTION_PASTE})) << label;
      g_object_unref(menu);

      WebKitContextMenu* navigation = menu_of({WEBKIT_CONTEXT_MENU_ACTION_RELOAD});
      g_signal_emit_by_name(app.view_of(label), "context-menu", navigation, nullptr, nullptr, &hidden);
      EXPECT_TRUE(hidden) << label << ": a menu with nothing left is not shown";
      g_object_unref(navigation);
    }
  });
}

}  // namespace
}  // namespace pagewren::testing
