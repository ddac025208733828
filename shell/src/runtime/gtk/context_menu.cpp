/*
 * Cuts the web view's context menu down to text-editing items and puts a Korean label on each item
 * that has one. on_context_menu runs filter_context_menu first, allowing the inspector only for a
 * view under automation, and suppresses the menu when nothing is left. Otherwise
 * relabel_context_menu swaps labelled items for fresh stock items in the same place, because items
 * carry no label setter.
 */
#include "runtime/gtk/context_menu.h"

#include <vector>

namespace pagewren::runtime::gtk {
namespace {

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult*, gpointer) {
  // Returning TRUE tells WebKit the menu was handled, so an emptied menu is never shown.
  if (filter_context_menu(menu, webkit_web_view_is_controlled_by_automation(view))) return TRUE;
  relabel_context_menu(menu);
  return FALSE;
}

struct ContextLabel {
  WebKitContextMenuAction action;
  const char* label;
};
// Every kept action has an entry here except the spelling guess, which keeps its own words.
constexpr ContextLabel kContextLabels[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "잘라내기(_T)"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "복사(_C)"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "붙여넣기(_P)"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "텍스트로 붙여넣기(_X)"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "삭제(_D)"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "모두 선택(_A)"},
    {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, "입력기(_M)"},
    {WEBKIT_CONTEXT_MENU_ACTION_UNICODE, "유니코드 제어 문자 넣기(_I)"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "에모지 입력(_E)"},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "추측 불가"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "맞춤법 무시(_I)"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "맞춤법 추가(_L)"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, "문법 무시(_G)"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, "엘리먼트 검사(_E)"},
};

}  // namespace

bool keeps_context_item(WebKitContextMenuAction action, bool inspector) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    // The inspector stays only when the caller passes true.
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return inspector;
    // Any action not listed, including custom items, is removed.
    default:
      return false;
  }
}

bool filter_context_menu(WebKitContextMenu* menu, bool inspector) {
  std::vector<WebKitContextMenuItem*> dropped;
  // trailing_separator holds the last separator kept after an item, until another kept item
  // confirms it.
  bool after_item = false;  // a kept item since the last kept separator
  WebKitContextMenuItem* trailing_separator = nullptr;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    // Example: [Sep, Copy, Sep, Sep, Reload, Paste, Sep] keeps Copy, Sep, Paste. The leading and
    // doubled separators are dropped as seen, and the last one is dropped after the loop.
    if (webkit_context_menu_item_is_separator(item)) {
      if (after_item) {
        trailing_separator = item;
        after_item = false;
      } else {
        dropped.push_back(item);
      }
    } else if (keeps_context_item(webkit_context_menu_item_get_stock_action(item), inspector)) {
      after_item = true;
      trailing_separator = nullptr;
    } else {
      dropped.push_back(item);
    }
  }
  if (trailing_separator) dropped.push_back(trailing_separator);
  // Removal waits until after the walk, since removing items while following the menu's GList
  // would change the list being walked.
  for (WebKitContextMenuItem* item : dropped) webkit_context_menu_remove(menu, item);
  // The filter does not look inside submenus, so only the count of top-level items decides the
  // result.
  return webkit_context_menu_get_n_items(menu) == 0;
}

const char* korean_context_label(WebKitContextMenuAction action) {
  for (const ContextLabel& entry : kContextLabels) {
    if (entry.action == action) return entry.label;
  }
  return nullptr;
}

// WebKit has no label setter: each item is replaced by one of the same
// stock action with the label, in its place.
void relabel_context_menu(WebKitContextMenu* menu) {
  // The items are copied first because each replacement removes from the menu's list and inserts
  // into it.
  std::vector<WebKitContextMenuItem*> items;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(node->data));
  }
  for (std::size_t position = 0; position < items.size(); ++position) {
    WebKitContextMenuItem* item = items[position];
    if (webkit_context_menu_item_is_separator(item)) continue;
    // Submenus are relabelled before their item is replaced, so the submenu that moves across is
    // already done.
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) relabel_context_menu(submenu);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    const char* label = korean_context_label(action);
    if (!label) continue;
    WebKitContextMenuItem* relabelled = webkit_context_menu_item_new_from_stock_action_with_label(action, label);
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
      // The extra reference keeps the submenu alive while it is detached from the old item, before
      // the new item takes it.
      g_object_ref(submenu);
      webkit_context_menu_item_set_submenu(item, nullptr);
      webkit_context_menu_item_set_submenu(relabelled, submenu);
      g_object_unref(submenu);
    }
    // Removing and then inserting at the same index keeps the menu's order, because the list has
    // the same length again when the next position is read.
    webkit_context_menu_remove(menu, item);
    webkit_context_menu_insert(menu, relabelled, static_cast<gint>(position));
  }
}

void connect_context_menu(WebKitWebView* view) {
  // No user data is passed: the handler needs only the view and the menu.
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace pagewren::runtime::gtk
