#pragma once
// WebDriver sessions (only when the app allows automation).
#include <webkit2/webkit2.h>

namespace pagewren::runtime::gtk {

class GtkApp;

// Answers each session's first request for a web view with the "main" view.
void answer_automation_sessions(WebKitWebContext* context, GtkApp& app);

}  // namespace pagewren::runtime::gtk
