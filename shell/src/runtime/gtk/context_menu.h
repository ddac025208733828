#pragma once
// The web view's own context menu, cut down to what edits the page's text:
// nothing in it navigates, reloads or opens anything.
#include <webkit2/webkit2.h>

namespace pagewren::runtime::gtk {

// Whether an item with WebKit's stock action stays; the inspector only for
// a view under automation.
bool keeps_context_item(WebKitContextMenuAction action, bool inspector);

// Removes every other item and the separators left at the ends or doubled;
// gives true when nothing is left (the menu is then not shown).
bool filter_context_menu(WebKitContextMenu* menu, bool inspector);

void connect_context_menu(WebKitWebView* view);

}  // namespace pagewren::runtime::gtk
