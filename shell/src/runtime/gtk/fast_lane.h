#pragma once
// The fast lane for command calls: a web-process extension hands calls to
// the shell as user messages, raw bodies in sealed memfds that the shell
// maps; a file reply hands over the file's own descriptor and other raw
// replies stream through a socket, either way straight into the page's
// array. Without the extension the page keeps using the bridge scheme.
// Either way a call reaches serve_invocation with the same Invocation.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/bulk_memory.h"
#include "runtime/gtk/glib_ptr.h"

namespace pagewren {
struct AppContext;
}

namespace pagewren::runtime::gtk {

class GtkApp;

// The extension folder next to the program: <exe>/../lib/pagewren.
std::filesystem::path default_extension_folder();

// Makes later apps look for the extension in `folder` (none: the default).
void override_extension_folder(std::optional<std::filesystem::path> folder);

// Loads the extension into the context's web processes when its folder
// exists, and tells it the app's origin. Before the first view.
void set_up_fast_lane(WebKitWebContext* context, const AppContext& app_context);

// Takes the fast calls that arrive on the view.
void attach_fast_lane(WebKitWebView* view, GtkApp& app);

// Gets the reply to one message, on the main thread.
using FastReplySink = std::function<void(GObjectPtr<WebKitUserMessage> reply)>;

// Main thread. Serves one message from the view; false when it is not a
// fast call. Refused unless the view is one of the app's and shows a page
// of the app's origin.
bool receive_fast_call(GtkApp& app, WebKitWebView* view, WebKitUserMessage* message, FastReplySink sink);

// How many calls the fast lane has taken in this process.
std::uint64_t fast_calls_taken();

// How a raw reply answered on the main thread gets the thread that streams
// its bytes (none: a thread of its own). Tests offer none.
void override_stream_starter(RunElsewhere start);

}  // namespace pagewren::runtime::gtk
