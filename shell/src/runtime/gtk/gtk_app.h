#pragma once
// The desktop application: one GtkApplication, one WebKitWebContext shared
// by every window, and the label <-> window <-> view maps. Built by the
// backend; everything that touches GTK runs on the main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <asio/thread_pool.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "context/app_context.h"
#include "runtime/gtk/facilities.h"
#include "runtime/gtk/glib_ptr.h"
#include "runtime/gtk/window_state.h"
#include "runtime/runtime.h"

namespace pagewren::runtime::gtk {

// The per-window web-view switches of a configured window; windows created
// at run time take the defaults.
struct WindowOptions {
  bool drop_handling = true;
  bool zoom_shortcuts = false;
  bool devtools = false;
};

struct WindowEntry {
  std::string label;
  GtkWindow* window = nullptr;  // owned by GTK until its destroy
  WebKitWebView* view = nullptr;
  WindowOptions options;
  bool dropping = false;        // a drop asked for its data
  guint state_save_source = 0;  // the pending debounced window-state save
  // Bridge calls of the current page that reached the command handler, and
  // the syncs waiting for a count of them.
  std::uint64_t calls_served = 0;
  std::vector<std::pair<std::uint64_t, std::function<void(bool)>>> syncs;
};

class GtkApp final : public App {
 public:
  GtkApp(Builder builder, AppContext context);
  ~GtkApp() override;
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  // Runs the GApplication over the arguments (the program path first);
  // gives the exit status.
  int run(RunEventHandler on_run_event, std::vector<std::string> arguments);

  Result<std::filesystem::path> app_data_dir() override;
  std::optional<std::filesystem::path> home_dir() override;
  std::optional<std::filesystem::path> documents_dir() override;
  Status create_window(const WindowDefinition& definition) override;
  bool has_window(std::string_view label) override;
  Status unminimize(std::string_view label) override;
  Status set_focus(std::string_view label) override;
  Status close(std::string_view label) override;
  Status set_title(std::string_view label, std::string_view title) override;
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  Status set_menu(MenuBar bar) override;
  void on_menu_event(MenuEventHandler handler) override;
  Status set_submenu_head(std::string_view submenu_id, std::vector<MenuItem> items) override;
  void add_recent_document(const std::filesystem::path& path) override;
  std::optional<DialogAnswer> show_file_dialog(const FileDialogRequest& request) override;
  std::optional<std::string> window_title(std::string_view label) override;
  void ping_page(std::string_view label, std::chrono::milliseconds limit,
                 std::function<void(PageAnswer)> report) override;
  void sync_with_page(std::string_view label, std::chrono::milliseconds limit,
                      std::function<void(bool)> then) override;
  Status end_page(std::string_view label) override;
  QuestionId ask(const Question& question, std::function<void(bool accepted)> then) override;
  void withdraw(QuestionId question) override;
  void tell(const Notice& notice) override;
  void run_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  void spawn(std::function<void()> task) override;
  void spawn_waiting(std::function<void()> task) override;
  void exit(int status) override;

  // ---- main thread only ------------------------------------------------
  const AppContext& context() const { return context_; }
  const Builder& builder() const { return builder_; }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  GtkWindow* window_of(std::string_view label) const;
  WebKitWebView* view_of(std::string_view label) const;
  std::optional<std::string> label_of_view(WebKitWebView* view) const;
  WindowEntry* entry_of_widget(GtkWidget* widget);
  // Expires when the app is destroyed (checked on the main thread).
  std::weak_ptr<const void> alive_token() const { return alive_; }

  // Gives the event to every window-event handler.
  void raise_window_event(const std::string& label, WindowEvent& event);
  // A drop's uri list on the label's window: raises FilesDropped with the
  // local paths in order; gives whether any path was taken.
  bool take_dropped_uris(std::string_view label, const char* const* uris);
  // Takes the window's geometry as it is now into the window state.
  void record_geometry(WindowEntry& entry);
  // Saves the window state a moment after the window's last change.
  void schedule_state_save(WindowEntry& entry);
  // A bridge call of the label's page reached the command handler.
  void note_call_served(std::string_view label);
  // The view's page is replaced or gone: its count starts again and the
  // syncs waiting on it end unsynced.
  void restart_call_count(WindowEntry& entry);

 protected:
  void* find_state(std::type_index type) const override;

 private:
  static void on_startup(GApplication* application, gpointer self);
  static int on_command_line(GApplication* application, GApplicationCommandLine* line,
                             gpointer self);
  static void on_window_destroyed(GtkWidget* widget, gpointer self);

  void make_application();
  void drop_application();
  std::optional<int> hand_to_first_instance();
  void start_up();
  void ready_phase();
  bool ending() const;
  int take_second_launch(GApplicationCommandLine* line);
  void answer_launch(GApplicationCommandLine* line, int status);
  void refuse_waiting_launches();
  void raise_run_event(const RunEvent& event);

  Status create_window_now(const WindowDefinition& definition, const WindowOptions& options);
  WebKitWebView* make_view(const std::string& label, const WindowOptions& options);
  void connect_window_signals(WindowEntry& entry);
  void forget_window(GtkWidget* window);
  WindowDirectory directory();

  void restore_geometry(WindowEntry& entry, WindowSize minimum);
  void track_geometry(WindowEntry& entry);
  void save_window_state();
  void drain_workers();

  // Runs on the main thread when this app still exists; otherwise gives
  // `if_gone` (a worker never waits for a loop that will not run again).
  template <class R, class F>
  R on_main(F&& work, R if_gone);

  Builder builder_;
  AppContext context_;
  GtkApplication* application_ = nullptr;
  std::vector<std::string> arguments_;  // raw, the program path first
  std::vector<GObjectPtr<GApplicationCommandLine>> waiting_launches_;  // answered once routed
  GObjectPtr<WebKitWebContext> web_context_;
  std::unique_ptr<MenuFacility> menu_;
  std::unique_ptr<DialogFacility> dialogs_;
  std::optional<WindowStateStore> window_state_;
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows_;
  std::unordered_map<GtkWidget*, WindowEntry*> entries_by_widget_;  // windows and views
  RunEventHandler on_run_event_;
  bool ready_done_ = false;
  bool automation_ = false;
  std::optional<int> exit_status_;
  std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
  std::atomic<QuestionId> last_question_{0};
  std::atomic<bool> loop_over_{false};

  std::mutex menu_handlers_mutex_;
  std::vector<MenuEventHandler> menu_handlers_;

  asio::thread_pool pool_;
  // Threads for tasks that wait for the user: as many as such tasks need.
  std::mutex waiting_pool_mutex_;
  GThreadPool* waiting_pool_ = nullptr;  // none once the app is draining
};

}  // namespace pagewren::runtime::gtk

#include "runtime/gtk/main_thread.h"

namespace pagewren::runtime::gtk {

template <class R, class F>
R GtkApp::on_main(F&& work, R if_gone) {
  if (on_main_thread()) return work();
  if (loop_over_) return if_gone;
  std::weak_ptr<const void> alive = alive_;
  return call_on_main([alive, &work, &if_gone]() -> R {
    if (!alive.lock()) return if_gone;
    return work();
  });
}

}  // namespace pagewren::runtime::gtk
