#pragma once
// The scripts the runtime puts into its pages, and events sent to a page.
#include <webkit2/webkit2.h>

#include <string_view>

#include "runtime/runtime.h"

namespace pagewren {
struct AppContext;
}

namespace pagewren::runtime::gtk {

// Embedded at build time from bridge_script.js and dialog_guard.js.
extern const char kBridgeScriptSource[];
extern const char kDialogGuardScriptSource[];

// The bridge object (when the context asks for it) and the dialog guard,
// at document start in the top frame of the app's own origin only.
void add_page_scripts(WebKitUserContentManager* manager, std::string_view label,
                      const AppContext& context);

// Hands the event to the page's dispatcher. The payload travels as a call
// argument, JSON-encoded, never as script text.
void dispatch_to_page(WebKitWebView* view, std::string_view event, const Json& payload);

}  // namespace pagewren::runtime::gtk
