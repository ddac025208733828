#include "runtime/gtk/view_signals.h"

#include "runtime/gtk/glib_ptr.h"
#include "runtime/gtk/gtk_app.h"
#include "runtime/gtk/schemes.h"

namespace pagewren::runtime::gtk {
namespace {

GtkApp& app_of(gpointer self) { return *static_cast<GtkApp*>(self); }

// Only the app's own pages, in the main frame and in frames; new windows
// never.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (origin_of(uri ? uri : "") == app_of(self).context().app_origin) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The shell decides whether the page is loaded again. A web process the
// shell ended itself belongs to a window being closed: nothing comes back.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer self) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  WindowEntry* entry = app_of(self).entry_of_widget(GTK_WIDGET(view));
  if (!entry) return;
  WindowEvent event{WindowEventKind::PageCrashed};
  app_of(self).raise_window_event(std::string(entry->label), event);
  if (!event.reload_prevented) webkit_web_view_reload(view);
}

// The page's alert, confirm, prompt and print show nothing.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) { return TRUE; }
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

void on_zoom_changed(GObject* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0) {
    webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
  }
}

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drop of files: ask for the uri list and keep WebKit from taking the drop
// (it would navigate the view to the file).
gboolean on_drag_drop(GtkWidget* view, GdkDragContext* drag, gint, gint, guint time, gpointer self) {
  WindowEntry* entry = app_of(self).entry_of_widget(view);
  if (!entry) return FALSE;
  if (!g_list_find(gdk_drag_context_list_targets(drag), GDK_ATOM_TO_POINTER(uri_list_atom()))) {
    return FALSE;
  }
  entry->dropping = true;
  gtk_drag_get_data(view, drag, uri_list_atom(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* drag, gint, gint,
                           GtkSelectionData* data, guint, guint time, gpointer self) {
  WindowEntry* entry = app_of(self).entry_of_widget(view);
  if (!entry || !entry->dropping) return;  // data for WebKit's own drag feedback
  entry->dropping = false;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  GStrvPtr uris(gtk_selection_data_get_uris(data));
  const std::string label = entry->label;
  const bool taken = uris && app_of(self).take_dropped_uris(label, uris.get());
  gtk_drag_finish(drag, taken, FALSE, time);
}

}  // namespace

void connect_view_signals(WebKitWebView* view, GtkApp& app, const WindowOptions& options) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &app);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &app);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &app);
  g_signal_connect(view, "print", G_CALLBACK(on_print), &app);
  if (!options.zoom_shortcuts) g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), &app);
  if (options.drop_handling) {
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &app);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &app);
  }
}

}  // namespace pagewren::runtime::gtk
