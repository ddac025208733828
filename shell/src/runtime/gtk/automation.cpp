/*
 * Prepares each WebDriver session the web context starts: the session is told the app's product
 * name and version, and its create-web-view requests are answered from the app's view map. Only
 * the first request of a session gets the "main" view, and a flag stored as object data on the
 * session records that it was given.
 */
#include "runtime/gtk/automation.h"

#include "runtime/gtk/gtk_app.h"

namespace pagewren::runtime::gtk {
namespace {

constexpr const char* kAnsweredKey = "pagewren-main-view-given";

WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer self) {
  // Any later request from the same session gets null, so one session never receives the main view
  // twice.
  if (g_object_get_data(G_OBJECT(session), kAnsweredKey)) return nullptr;
  g_object_set_data(G_OBJECT(session), kAnsweredKey, GINT_TO_POINTER(1));
  return static_cast<GtkApp*>(self)->view_of("main");
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  const auto& identity = static_cast<GtkApp*>(self)->context().identity;
  const auto& version = static_cast<GtkApp*>(self)->context().package.version;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, identity.product_name.c_str());
  webkit_application_info_set_version(info, version.major, version.minor, version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

}  // namespace

void answer_automation_sessions(WebKitWebContext* context, GtkApp& app) {
  // The app goes in by address as signal user data, so it has to outlive the context's signal.
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &app);
}

}  // namespace pagewren::runtime::gtk
