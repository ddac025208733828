#pragma once
// One command call from a page over the "ipc" scheme: read, handed to the
// bridge, answered exactly once.
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/runtime.h"

namespace pagewren::runtime::gtk {

class GtkApp;

// Main thread. Reads the request (its body asynchronously) and serves it
// through the bridge; every call is answered, also when its responder is
// dropped unanswered.
void receive_bridge_call(GtkApp& app, WebKitURISchemeRequest* request);

// Whether a content type names JSON arguments.
bool is_json_type(std::string_view content_type);

// The body as the bridge sees it: named arguments for a JSON content type
// (an empty body is no arguments), otherwise the raw bytes. None when the
// JSON cannot be read or is past the runtime's size or depth.
std::optional<InvokeBody> invoke_body(std::string_view content_type, RawBody bytes);

// What both lanes know of a call once its body has arrived.
struct PageCall {
  std::string command;
  Headers headers;
  std::string label;   // from the runtime's own view map
  std::string origin;  // from the view's current URI
  RawBody body;
};

// Serves one call through the bridge; `answer` receives its one reply.
void serve_page_call(GtkApp& app, PageCall call, std::function<void(Reply)> answer);

}  // namespace pagewren::runtime::gtk
