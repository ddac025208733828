#pragma once
// The menu bar and the file dialogs of the desktop runtime, as the GTK
// application class uses them. Main thread only, unless a function says
// otherwise.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"

namespace pagewren::runtime::gtk {

// What the facilities need to know about the application's windows.
struct WindowDirectory {
  std::function<GtkWindow*(std::string_view label)> window_by_label;  // nullptr when gone
  std::function<GtkWindow*()> focused_window;                         // nullptr when none
  std::function<WebKitWebView*(GtkWindow*)> view_of;
  std::function<std::vector<GtkWindow*>()> all_windows;
};

// One menu model for the whole application, shown in every window.
class MenuFacility {
 public:
  MenuFacility(GtkApplication* application, WindowDirectory windows);
  ~MenuFacility();
  MenuFacility(const MenuFacility&) = delete;
  MenuFacility& operator=(const MenuFacility&) = delete;

  // Builds the model once and registers its actions; custom items call
  // `on_click` with their id. A second install fails.
  Status install(const MenuBar& bar, std::function<void(std::string id)> on_click);
  // Shows the custom items at the top of the submenu with the id, above its
  // own items, in every bar; they replace the ones shown there before.
  Status set_head(std::string_view submenu_id, const std::vector<MenuItem>& items);
  // Puts the bar at the top of a window's content box; windows created before
  // the install get it when the install happens.
  void attach(GtkWindow* window, GtkBox* content);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The file dialogs and questions of the running app. Each is shown from the main loop,
// modal to its parent window's group only; the thread that asked waits for
// the answer.
class DialogFacility {
 public:
  explicit DialogFacility(WindowDirectory windows);
  ~DialogFacility();
  DialogFacility(const DialogFacility&) = delete;
  DialogFacility& operator=(const DialogFacility&) = delete;

  // Shows the dialog and blocks the calling thread until it is answered;
  // none at once on the main thread (its loop has to show the dialog) and
  // once the facility has ended. Any thread.
  std::optional<DialogAnswer> run(const FileDialogRequest& request);

  // Shows a question modal to its parent and returns at once; `then` gets
  // the answer, false for every end but the accept button. Main thread.
  void ask(const Question& question, std::function<void(bool accepted)> then);

  // The application ends: every open dialog and question is answered as
  // cancelled and destroyed, and later ones answer so at once. Main thread.
  void end();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// Finds out whether the view's web process still answers: WebKit checks
// only when it sends the page input, so a key the page ignores is sent
// (Shift, pressed and released), and `then` gets what WebKit reports once
// it has decided or after its checking time. Main thread.
void probe_page_responsiveness(WebKitWebView* view, std::function<void(bool responsive)> then);

}  // namespace pagewren::runtime::gtk
