#pragma once
// One command call from a page over the "ipc" scheme: read, handed to the
// bridge, answered exactly once.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "runtime/runtime.h"

namespace pagewren::runtime::gtk {

class GtkApp;

// Main thread. Reads the request (its body asynchronously) and serves it
// through the bridge; every call is answered, also when its responder is
// dropped unanswered.
void receive_bridge_call(GtkApp& app, WebKitURISchemeRequest* request);

// The body as the bridge sees it: named arguments for a JSON content type
// (an empty body is no arguments), otherwise the raw bytes. None when the
// JSON cannot be read.
std::optional<InvokeBody> invoke_body(std::string_view content_type, Bytes bytes);

}  // namespace pagewren::runtime::gtk
