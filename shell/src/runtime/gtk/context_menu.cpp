#include "runtime/gtk/context_menu.h"

#include <vector>

namespace pagewren::runtime::gtk {
namespace {

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult*, gpointer) {
  return filter_context_menu(menu, webkit_web_view_is_controlled_by_automation(view));
}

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
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return inspector;
    default:
      return false;
  }
}

bool filter_context_menu(WebKitContextMenu* menu, bool inspector) {
  std::vector<WebKitContextMenuItem*> dropped;
  bool after_item = false;  // a kept item since the last kept separator
  WebKitContextMenuItem* trailing_separator = nullptr;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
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
  for (WebKitContextMenuItem* item : dropped) webkit_context_menu_remove(menu, item);
  return webkit_context_menu_get_n_items(menu) == 0;
}

void connect_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace pagewren::runtime::gtk
