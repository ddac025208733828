/*
 * Registers the runtime's user scripts on a content manager and sends events to a page.
 * add_page_scripts adds the bridge script (followed by a call with the window label) and then the
 * dialog guard, both limited to pages under the app origin. dispatch_to_page passes the event and
 * its JSON text as string arguments to a fixed function body.
 */
#include "runtime/gtk/page_scripts.h"

#include <string>

#include "context/app_context.h"

namespace pagewren::runtime::gtk {
namespace {

// Runs with `event` and `payload` bound as arguments. A page with no dispatcher ignores the event.
constexpr const char* kDispatchBody =
    "const dispatch = window.__PAGEWREN_DISPATCH__;"
    "if (typeof dispatch === 'function') dispatch(event, JSON.parse(payload));";

void add_script(WebKitUserContentManager* manager, const std::string& source,
                const std::string& allowed_pattern) {
  const gchar* allow_list[] = {allowed_pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The content manager holds its own reference, so the local one is released.
  webkit_user_script_unref(script);
}

std::string json_text(const Json& value) {
  // Compact output, and invalid UTF-8 in strings is replaced instead of throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void add_page_scripts(WebKitUserContentManager* manager, std::string_view label,
                      const AppContext& context) {
  // An allow-list pattern that covers every path under the app origin.
  const std::string own_origin_pages = context.app_origin + "/*";
  if (context.global_script) {
    std::string bridge = kBridgeScriptSource;
    // The label is written as a JSON string literal so quotes in it cannot break the script: a
    // label main gives ("main");.
    bridge += "(" + json_text(Json(std::string(label))) + ");";
    add_script(manager, bridge, own_origin_pages);
  }
  add_script(manager, kDialogGuardScriptSource, own_origin_pages);
}

void dispatch_to_page(WebKitWebView* view, std::string_view event, const Json& payload) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "event", "s", std::string(event).c_str());
  g_variant_dict_insert(&arguments, "payload", "s", json_text(payload).c_str());
  webkit_web_view_call_async_javascript_function(view, kDispatchBody, -1,
                                                 g_variant_dict_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

}  // namespace pagewren::runtime::gtk
