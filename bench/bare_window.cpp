// The comparison for start-up and memory: a bare GTK window with one web
// view that loads one page from a custom scheme; the page's script reports
// back over the same scheme.
//   bare_window <count> [webkit-default]
//       "ready <page time>" once the first page reported, "painted <page time>" once its first frame
//       was composited, then memory. It paints as the app chooses for this machine, or with
//       WebKit's default painting.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "proc_memory.h"
#include "runtime/gtk/painting.h"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head><body>bare"
    "<script>fetch('bare://localhost/ready?at=' + (performance.timeOrigin + performance.now()), {method: 'POST'});"
    // The second callback runs once the compositor has taken the first frame.
    "requestAnimationFrame(() => requestAnimationFrame(() => fetch('bare://localhost/painted?at=' + (performance.timeOrigin + performance.now()), {method: 'POST'})));"
    "</script></body></html>";

int wanted = 1;
bool webkit_default_painting = false;
int reported = 0;
int painted = 0;

void finish(WebKitURISchemeRequest* request, const char* type, const std::string& body) {
  GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(body.c_str()), body.size(), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// Reports the memory, then stays a little so that the runner can look closer.
gboolean measure(gpointer) {
  std::printf("%s\n", pagewren::bench::memory_json(pagewren::bench::measure_memory(), wanted).c_str());
  std::fflush(stdout);
  g_timeout_add(2000, quit, nullptr);
  return G_SOURCE_REMOVE;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/painted") {
    finish(request, "text/plain", "");
    if (++painted == 1) {
      const char* at = std::strstr(webkit_uri_scheme_request_get_uri(request), "at=");
      std::printf("painted %s\n", at ? at + 3 : "");
      std::fflush(stdout);
    }
    return;
  }
  if (path != "/ready") {
    finish(request, "text/html", kPage);
    return;
  }
  finish(request, "text/plain", "");
  if (++reported == 1) {
    // The page's own clock (milliseconds since the epoch) when it reported.
    const char* query = webkit_uri_scheme_request_get_uri(request);
    const char* at = std::strstr(query, "at=");
    std::printf("ready %s\n", at ? at + 3 : "");
    std::fflush(stdout);
  }
  if (reported == wanted) g_timeout_add(1500, measure, nullptr);
}

void open_window(WebKitWebContext* context) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  if (!webkit_default_painting) pagewren::runtime::gtk::choose_painting(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc > 1) wanted = std::max(1, std::atoi(argv[1]));
  webkit_default_painting = argc > 2 && std::strcmp(argv[2], "webkit-default") == 0;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "bare");
  for (int i = 0; i < wanted; ++i) open_window(context);
  gtk_main();
  return 0;
}
