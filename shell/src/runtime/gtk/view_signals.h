#pragma once
// What the runtime does on a web view's own signals: navigation policy,
// new-window refusal, crash recovery, page dialogs, zoom, drops.
#include <webkit2/webkit2.h>

namespace pagewren::runtime::gtk {

class GtkApp;
struct WindowOptions;

void connect_view_signals(WebKitWebView* view, GtkApp& app, const WindowOptions& options);

}  // namespace pagewren::runtime::gtk
