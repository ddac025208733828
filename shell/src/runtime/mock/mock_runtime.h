#pragma once
// An in-memory runtime for tests: no display, every request recorded, events
// raised by the test. Tasks run on a real thread pool so that concurrency is
// real; `wait_idle` waits for all of them.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "context/app_context.h"
#include "runtime/runtime.h"

namespace asio {
class thread_pool;
}

namespace pagewren::runtime::mock {

enum class RequestKind { Unminimize, Focus, Close, SetTitle, Reload, EndPage };

struct WindowRequest {
  RequestKind kind;
  std::string label;
  std::string detail;  // SetTitle: the title
  bool operator==(const WindowRequest&) const = default;
};

struct SentEvent {
  std::string label;
  std::string event;
  Json payload;
  bool delivered = true;  // false when the window did not exist or sends fail
  bool operator==(const SentEvent&) const = default;
};

class MockApp final : public App {
 public:
  MockApp(Builder builder, AppContext context);
  ~MockApp() override;

  // The ready phase: configured windows, the setup hook (an error is fatal),
  // then the Ready run event.
  void start(RunEventHandler on_run_event = {});

  // ---- driving, as the desktop would ----
  void raise_window_event(std::string_view label, WindowEvent& event);
  // A user's close: the close request, then destruction unless held back.
  // Gives true when the window was destroyed.
  bool request_close(std::string_view label);
  void destroy_window(std::string_view label);
  void focus_window(std::string_view label);  // raises FocusGained
  void drop_files(std::string_view label, std::vector<std::filesystem::path> paths);
  // The page's web process ends: PageCrashed, then a reload (recorded as a
  // Reload request) unless held back. Gives true when the page was reloaded.
  bool crash_page(std::string_view label);
  void click_menu(std::string id);

  // A command call from a window's page, answered when every task is done.
  Reply invoke(std::string command, InvokeBody body = Json::object(), std::string label = "main",
               Headers headers = {}, std::optional<std::string> origin = std::nullopt);
  std::future<Reply> invoke_async(std::string command, InvokeBody body = Json::object(),
                                  std::string label = "main", Headers headers = {},
                                  std::optional<std::string> origin = std::nullopt);
  void wait_idle();
  // How many tasks ran through spawn_waiting.
  int waiting_tasks() const;

  // ---- scripting failures and answers ----
  void fail_window_creations(int count, std::string error = "창을 만들 수 없어요");
  void fail_event_sends(bool fail);
  void fail_menu(std::string error);
  void set_app_data_dir(std::optional<std::filesystem::path> dir);
  void set_home_dir(std::optional<std::filesystem::path> dir);
  void set_documents_dir(std::optional<std::filesystem::path> dir);
  // Answers for the next dialogs, in order; none when the queue is empty.
  void queue_dialog_answer(std::optional<DialogAnswer> answer);
  // Or a function that answers every dialog (it may block, or destroy windows).
  void set_dialog_handler(std::function<std::optional<DialogAnswer>(const FileDialogRequest&)> handler);

  // Whether the label's page runs the scripts of pings (it does unless set):
  // a ping of a page that does not is Late at once, and Answered once the
  // page is set responsive again (Gone when its window or page ends first).
  void set_page_responsive(std::string_view label, bool responsive);
  // While held, syncs with pages wait for release_page_syncs, which answers
  // every waiting one; otherwise a sync answers at once (false for a window
  // that is gone).
  void hold_page_syncs(bool hold);
  void release_page_syncs(bool synced = true);
  int waiting_syncs() const;
  // Runs the timers that are due now (every pending one); gives how many ran.
  int fire_timers();
  std::vector<std::chrono::milliseconds> pending_timers() const;
  // Answers the oldest open question; false when none is open.
  bool answer_question(bool accepted);

  // ---- records ----
  std::vector<WindowDefinition> created_windows() const;
  std::vector<std::string> open_windows() const;
  std::vector<WindowRequest> window_requests() const;
  std::vector<SentEvent> sent_events() const;
  std::vector<FileDialogRequest> dialog_requests() const;
  std::vector<Question> questions() const;  // every question asked, answered or not
  std::vector<Notice> notices() const;      // every notice shown
  int open_questions() const;
  std::optional<MenuBar> menu() const;
  // The items set at the top of the submenu with the id; none when never set.
  std::optional<std::vector<MenuItem>> submenu_head(std::string_view submenu_id) const;
  // Every document added to the desktop's recently used files, in order.
  std::vector<std::filesystem::path> recent_documents() const;
  std::optional<int> exit_status() const;
  const AppContext& context() const { return context_; }

  // ---- App ----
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

 protected:
  void* find_state(std::type_index type) const override;

 private:
  Status window_request(RequestKind kind, std::string_view label, std::string detail = {});
  // Reports the answer to every ping of the label still waiting.
  void answer_pings(std::string_view label, PageAnswer answer);
  void task_done();

  Builder builder_;
  AppContext context_;
  std::unique_ptr<asio::thread_pool> pool_;

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  int running_tasks_ = 0;
  std::vector<std::thread> waiting_threads_;  // one per waiting task
  std::vector<WindowDefinition> created_;
  std::vector<std::string> open_;
  std::vector<WindowRequest> requests_;
  std::vector<SentEvent> events_;
  std::vector<FileDialogRequest> dialogs_;
  std::deque<std::optional<DialogAnswer>> dialog_answers_;
  std::function<std::optional<DialogAnswer>(const FileDialogRequest&)> dialog_handler_;
  struct Timer {
    std::chrono::milliseconds delay;
    std::function<void()> work;
  };
  struct AskedQuestion {
    Question question;
    std::function<void(bool)> then;  // empty once answered
  };
  std::vector<Timer> timers_;
  std::vector<AskedQuestion> questions_;
  std::vector<Notice> notices_;
  std::set<std::string, std::less<>> unresponsive_;
  struct Ping {
    std::string label;
    std::function<void(PageAnswer)> report;
  };
  std::vector<Ping> pings_;  // waiting for their page to run again
  bool holding_syncs_ = false;
  std::vector<std::pair<std::string, std::function<void(bool)>>> syncs_;
  std::optional<MenuBar> menu_;
  std::map<std::string, std::vector<MenuItem>, std::less<>> submenu_heads_;
  std::vector<std::filesystem::path> recent_documents_;
  MenuEventHandler menu_handler_;
  std::optional<int> exit_status_;
  int failing_creations_ = 0;
  std::string creation_error_;
  bool failing_sends_ = false;
  std::optional<std::string> menu_error_;
  std::optional<std::filesystem::path> data_dir_, home_dir_, documents_dir_;
};

// Builds MockApps; `run` does the ready phase, then runs the scenario as the
// event loop would, waits for every task and gives the exit status.
class MockBackend final : public Backend {
 public:
  Result<std::unique_ptr<App>> build(Builder builder, AppContext context) override;
  int run(App& app, RunEventHandler on_run_event) override;

  std::optional<std::string> fail_build;
  std::function<void(MockApp&)> before_start;  // e.g. set the data folder
  std::function<void(MockApp&)> scenario;
  bool built = false;
};

}  // namespace pagewren::runtime::mock
