#pragma once
// The menu bar and the file dialogs of the desktop runtime, as the GTK
// application class uses them. Main thread only, unless a function says
// otherwise.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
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
  // the answer, false for every end but the accept button. A question
  // withdrawn before it is shown answers false at once. Main thread.
  void ask(QuestionId id, const Question& question, std::function<void(bool accepted)> then);
  // Ends the question, unanswered, if it is shown or comes later. Main thread.
  void withdraw(QuestionId id);

  // Shows a notice and returns at once; the notice goes when its button is
  // pressed. Gives the notice's window, or nullptr once the facility has
  // ended. Main thread.
  GtkWidget* tell(const Notice& notice);

  // The application ends: every open dialog and question is answered as
  // cancelled and destroyed, and later ones answer so at once. Main thread.
  void end();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// Runs a trivial script in a world of the shell's own in the view's page:
// `report` gets Late once when it has not run within `limit`, then Answered
// once it ran, or Gone when it never will. Main thread.
void ping_page_script(WebKitWebView* view, std::chrono::milliseconds limit,
                      std::function<void(PageAnswer)> report);

// How many calls the page's bridge script has sent, once the page's main
// thread has run everything it had before; none when the page cannot tell.
// Main thread.
void count_calls_sent(WebKitWebView* view, std::function<void(std::optional<std::uint64_t>)> then);

}  // namespace pagewren::runtime::gtk
