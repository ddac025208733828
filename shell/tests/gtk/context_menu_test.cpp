// The web view's context menu: only WebKit's editing items stay, so nothing
// in it can navigate or reload the page.
#include "runtime/gtk/context_menu.h"

#include <vector>

#include "app_harness.h"

namespace pagewren::testing {
namespace {

using Action = WebKitContextMenuAction;
// NO_ACTION doubles as the separator marker in both helpers, so one list of actions can describe a
// whole menu, separators included. A real item whose stock action were NO_ACTION would read back
// as a separator too.
constexpr Action kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// A menu of stock items; kSeparator stands for a separator.
WebKitContextMenu* menu_of(const std::vector<Action>& actions) {
  // The caller owns the new menu and releases it with g_object_unref once its checks are done.
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (Action action : actions) {
    webkit_context_menu_append(menu, action == kSeparator
                                         ? webkit_context_menu_item_new_separator()
                                         : webkit_context_menu_item_new_from_stock_action(action));
  }
  return menu;
}

// Reads a menu back into the same encoding that menu_of takes, so a filtered menu can be compared
// with an expected list in a single EXPECT_EQ. Separators come back as kSeparator.
std::vector<Action> actions_of(WebKitContextMenu* menu) {
  std::vector<Action> actions;
  // The item list is only walked here, never freed or changed.
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    actions.push_back(webkit_context_menu_item_is_separator(item)
                          ? kSeparator
                          : webkit_context_menu_item_get_stock_action(item));
  }
  return actions;
}

// One filter scenario. `what` names the case in failure messages, `offered` is the menu as WebKit
// would build it, `inspector` is the flag passed to filter_context_menu, and `kept` is the menu
// expected afterwards.
struct FilterCase {
  const char* what;
  std::vector<Action> offered;
  bool inspector;
  std::vector<Action> kept;
};

TEST(ContextMenu, KeepsOnlyTheEditingItemsWithTidySeparators) {
  // The cases cover five menus. A navigation-only background menu is emptied. An editable
  // selection survives whole, with its separators. A link and image menu shrinks to its one Copy,
  // with every separator around it gone. With the inspector flag on, Inspect Element stays behind
  // a separator while Reload goes. A media and font menu is emptied.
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
    // The filter's result must be true exactly when nothing is kept: true for the background and
    // media cases, false for the others. The window test below expects an emptied menu to be
    // hidden.
    EXPECT_EQ(runtime::gtk::filter_context_menu(menu, c.inspector), c.kept.empty()) << c.what;
    // The expected lists also rule out leading, trailing or doubled separators. In the link case,
    // all four separators around the surviving Copy disappear.
    EXPECT_EQ(actions_of(menu), c.kept) << c.what;
    g_object_unref(menu);
  }
}

// What an item shows: WebKit keeps its label in the item's action.
std::string label_of(WebKitContextMenuItem* item) {
  // Getting the item's GtkAction uses deprecated API, so deprecation warnings are silenced around
  // these two calls only.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkAction* action = webkit_context_menu_item_get_action(item);
  // An item with no action, or an action with no label, yields an empty string.
  const gchar* label = action ? gtk_action_get_label(action) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return label ? label : "";
}

// Separators become "---", so a label list lines up index by index with the matching action list.
std::vector<std::string> labels_of(WebKitContextMenu* menu) {
  std::vector<std::string> labels;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    labels.push_back(webkit_context_menu_item_is_separator(item) ? "---" : label_of(item));
  }
  return labels;
}

TEST(ContextMenu, KeptItemsGetKoreanLabelsWhateverWebKitsCatalogueHolds) {
  // These are the kept editing items, the spelling and grammar items and Inspect Element, with
  // separators where a text menu has them.
  const std::vector<Action> offered = {
      WEBKIT_CONTEXT_MENU_ACTION_CUT,          WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
      WEBKIT_CONTEXT_MENU_ACTION_DELETE,       kSeparator,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,   kSeparator,
      WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
      WEBKIT_CONTEXT_MENU_ACTION_UNICODE,      kSeparator,
      WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,   WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
      WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT};
  // The expected labels, one per offered entry in the same order. Mnemonics are kept in
  // parentheses, for example "(_C)" for Copy.
  const std::vector<std::string> korean = {
      "잘라내기(_T)", "복사(_C)", "붙여넣기(_P)", "텍스트로 붙여넣기(_X)", "삭제(_D)", "---",
      "모두 선택(_A)", "---", "에모지 입력(_E)", "입력기(_M)", "유니코드 제어 문자 넣기(_I)", "---",
      "추측 불가", "맞춤법 무시(_I)", "맞춤법 추가(_L)", "문법 무시(_G)", "엘리먼트 검사(_E)"};
  WebKitContextMenu* menu = menu_of(offered);
  // The stock items carry WebKit's labels from its catalogue; a guess its word.
  webkit_context_menu_insert(menu, webkit_context_menu_item_new_from_stock_action_with_label(
                                       WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "맞춤"),
                             0);
  // A one-item submenu holding a stock Copy item, to check that relabelling also reaches submenus.
  WebKitContextMenu* unicode = webkit_context_menu_new();
  webkit_context_menu_append(unicode, webkit_context_menu_item_new_from_stock_action(
                                          WEBKIT_CONTEXT_MENU_ACTION_COPY));
  // After the guess is inserted at index 0, each offered entry moves up by one. The Unicode item,
  // at index 10 in `offered`, is therefore at index 11 here.
  webkit_context_menu_item_set_submenu(
      WEBKIT_CONTEXT_MENU_ITEM(g_list_nth_data(webkit_context_menu_get_items(menu), 11)), unicode);

  // Relabels the menu in place. The expectations below check labels, actions, order and the
  // submenu.
  runtime::gtk::relabel_context_menu(menu);
  // The guess keeps its own word and comes first, followed by the Korean label of every offered
  // entry.
  std::vector<std::string> expected = {"맞춤"};
  expected.insert(expected.end(), korean.begin(), korean.end());
  EXPECT_EQ(labels_of(menu), expected) << "a spelling guess keeps its word";
  std::vector<Action> actions = {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS};
  actions.insert(actions.end(), offered.begin(), offered.end());
  // Relabelling must change only the labels, never the actions or their order.
  EXPECT_EQ(actions_of(menu), actions);
  auto* unicode_item = WEBKIT_CONTEXT_MENU_ITEM(g_list_nth_data(webkit_context_menu_get_items(menu), 11));
  // ASSERT stops the test here, so the submenu check below never reads from the wrong submenu.
  ASSERT_EQ(webkit_context_menu_item_get_submenu(unicode_item), unicode) << "the submenu stays";
  EXPECT_EQ(labels_of(unicode), std::vector<std::string>{"복사(_C)"}) << "its items are relabelled as it is shown";
  g_object_unref(menu);
}

TEST(ContextMenu, EveryWindowsViewFiltersTheMenuItIsAboutToShow) {
  AppRun run;
  run.run([&](runtime::gtk::GtkApp& app) {
    // A second window is opened so the handler is checked on both the first view and a later one.
    ASSERT_TRUE(app.create_window({.label = "doc-1", .title = "Pagewren"}));
    for (const char* label : {"main", "doc-1"}) {
      WebKitContextMenu* menu =
          menu_of({WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator,
                   WEBKIT_CONTEXT_MENU_ACTION_PASTE});
      // Starting at TRUE means the EXPECT_FALSE below only passes if the handler actually returned
      // FALSE.
      gboolean hidden = TRUE;
      // Emits the signal as WebKit would, with no event and no hit-test result.
      g_signal_emit_by_name(app.view_of(label), "context-menu", menu, nullptr, nullptr, &hidden);
      EXPECT_FALSE(hidden) << label;
      EXPECT_EQ(actions_of(menu), (std::vector<Action>{WEBKIT_CONTEXT_MENU_ACTION_PASTE})) << label;
      // The surviving item also comes out in Korean, so a single emission both filters and
      // relabels.
      EXPECT_EQ(labels_of(menu), (std::vector<std::string>{"붙여넣기(_P)"})) << label;
      g_object_unref(menu);

      // `hidden` was left FALSE by the emission above, so TRUE here can only come from this
      // emission of the Reload-only menu.
      WebKitContextMenu* navigation = menu_of({WEBKIT_CONTEXT_MENU_ACTION_RELOAD});
      g_signal_emit_by_name(app.view_of(label), "context-menu", navigation, nullptr, nullptr, &hidden);
      EXPECT_TRUE(hidden) << label << ": a menu with nothing left is not shown";
      g_object_unref(navigation);
    }
  });
}

}  // namespace
}  // namespace pagewren::testing
