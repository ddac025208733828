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

// The Korean label of a kept stock item (GTK's own where GTK has one), or
// null for an item that shows its own words (a spelling guess).
const char* korean_context_label(WebKitContextMenuAction action);

// Gives every item with a Korean label, in submenus too, that label, whatever WebKit's
// catalogue holds; actions and submenus stay.
void relabel_context_menu(WebKitContextMenu* menu);

void connect_context_menu(WebKitWebView* view);

}  // namespace pagewren::runtime::gtk
