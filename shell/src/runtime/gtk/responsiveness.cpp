// Whether a page's web process still answers, as WebKit reports it.
#include <utility>

#include "runtime/gtk/facilities.h"
#include "runtime/gtk/glib_ptr.h"

namespace pagewren::runtime::gtk {
namespace {

// WebKit gives a web process 3 s to answer input before it reports it
// unresponsive.
constexpr guint kCheckingTime = 4000;

struct Probe {
  GObjectPtr<WebKitWebView> view;
  std::function<void(bool)> then;
  gulong handler = 0;
  guint timeout = 0;
};

void finish(Probe* probe) {
  WebKitWebView* view = probe->view.get();
  const bool responsive = webkit_web_view_get_is_web_process_responsive(view);
  g_signal_handler_disconnect(view, probe->handler);
  if (probe->timeout) g_source_remove(probe->timeout);
  auto then = std::move(probe->then);
  delete probe;
  then(responsive);
}

void on_responsiveness_changed(GObject* view, GParamSpec*, gpointer data) {
  if (!webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view))) {
    finish(static_cast<Probe*>(data));
  }
}

gboolean on_checking_time_over(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->timeout = 0;
  finish(probe);
  return G_SOURCE_REMOVE;
}

void send_key(WebKitWebView* view, GdkEventType type) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  if (!window) return;
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = GDK_KEY_Shift_L;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  if (seat) gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  gtk_widget_event(GTK_WIDGET(view), event);
  gdk_event_free(event);
}

}  // namespace

void probe_page_responsiveness(WebKitWebView* view, std::function<void(bool responsive)> then) {
  if (!webkit_web_view_get_is_web_process_responsive(view)) return then(false);
  auto* probe = new Probe{retain(view), std::move(then)};
  probe->handler = g_signal_connect(view, "notify::is-web-process-responsive",
                                    G_CALLBACK(on_responsiveness_changed), probe);
  probe->timeout = g_timeout_add(kCheckingTime, on_checking_time_over, probe);
  send_key(view, GDK_KEY_PRESS);
  send_key(view, GDK_KEY_RELEASE);
}

}  // namespace pagewren::runtime::gtk
