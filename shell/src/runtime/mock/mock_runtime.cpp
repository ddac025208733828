/*
 * MockApp implements App in memory: window, menu, dialog, question, notice and timer calls are
 * only recorded in containers guarded by one mutex, and the driving methods let a test raise the
 * events, clicks and page answers a desktop would. Callbacks a test answers later (pings, page
 * syncs, questions, timers) are parked in lists and run by answer_pings, release_page_syncs,
 * answer_question, withdraw and fire_timers after the mutex is released, so they may call back
 * into the app. Spawned work runs on a four-thread pool or on its own thread and is counted in
 * running_tasks_, which wait_idle waits on. MockBackend::run does before_start, start, the
 * scenario, then waits for idle and gives the exit status, or 0 when exit was never called.
 */
#include "runtime/mock/mock_runtime.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "base/fatal.h"
#include "runtime/bridge.h"

namespace pagewren::runtime::mock {

// Four pool threads, so tasks from spawn really run side by side.
MockApp::MockApp(Builder builder, AppContext context)
    : builder_(std::move(builder)),
      context_(std::move(context)),
      pool_(std::make_unique<asio::thread_pool>(4)) {}

// Waiting for the task count to reach zero comes first, then the pool is joined, then every
// spawn_waiting thread; each std::thread must be joined before it is destroyed, so they are moved
// out under the lock and joined outside it.
MockApp::~MockApp() {
  wait_idle();
  pool_->join();
  std::vector<std::thread> waiting;
  {
    std::lock_guard lock(mutex_);
    waiting.swap(waiting_threads_);
  }
  for (std::thread& thread : waiting) thread.join();
}

// Windows marked create_at_start are made first, with failures ignored (a scripted failure just
// leaves that window out), so the setup hook sees them; a failing hook ends in fatal before Ready
// is sent.
void MockApp::start(RunEventHandler on_run_event) {
  for (const auto& window : context_.windows) {
    if (window.create_at_start) (void)create_window(window.definition);
  }
  if (builder_.setup_hook) {
    if (auto status = builder_.setup_hook(*this); !status) {
      fatal("애플리케이션을 설정하지 못했어요", status.error());
    }
  }
  if (on_run_event) on_run_event(*this, RunEvent{RunEventKind::Ready, {}});
}

// ---- driving ---------------------------------------------------------------

void MockApp::raise_window_event(std::string_view label, WindowEvent& event) {
  // Every handler gets the same event object in registration order, so a flag set by one, such as
  // close_prevented, is seen by the later ones and by the caller.
  for (auto& handler : builder_.window_event_handlers) handler(*this, label, event);
}

// An unknown label gives false without raising anything.
bool MockApp::request_close(std::string_view label) {
  if (!has_window(label)) return false;
  WindowEvent event{WindowEventKind::CloseRequested};
  raise_window_event(label, event);
  if (event.close_prevented) return false;
  destroy_window(label);
  return true;
}

// The label leaves open_ under the lock; pings still waiting on it are told Gone and Destroyed is
// raised outside it, so handlers may call back in. A label that is not open returns early, so
// Destroyed is raised once per opening.
void MockApp::destroy_window(std::string_view label) {
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(open_.begin(), open_.end(), label);
    if (it == open_.end()) return;
    open_.erase(it);
  }
  answer_pings(label, PageAnswer::Gone);
  WindowEvent event{WindowEventKind::Destroyed};
  raise_window_event(label, event);
}

// No check that the window is open; the event is raised for any label.
void MockApp::focus_window(std::string_view label) {
  WindowEvent event{WindowEventKind::FocusGained};
  raise_window_event(label, event);
}

void MockApp::drop_files(std::string_view label, std::vector<std::filesystem::path> paths) {
  WindowEvent event{WindowEventKind::FilesDropped, std::move(paths)};
  raise_window_event(label, event);
}

// Parked pings hear Gone before PageCrashed is raised; the reload goes through window_request, so
// if a handler destroyed the window meanwhile the request fails and this gives false.
bool MockApp::crash_page(std::string_view label) {
  if (!has_window(label)) return false;
  answer_pings(label, PageAnswer::Gone);
  WindowEvent event{WindowEventKind::PageCrashed};
  raise_window_event(label, event);
  if (event.reload_prevented) return false;
  return static_cast<bool>(window_request(RequestKind::Reload, label));
}

// The handler is copied under the lock and called outside it, so it may replace itself through
// on_menu_event without deadlock.
void MockApp::click_menu(std::string id) {
  MenuEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = menu_handler_;
  }
  if (handler) handler(*this, std::move(id));
}

// The promise is shared with the responder's callback so it outlives this call, whether
// serve_invocation answers at once or from a spawned task; a FileReply is turned into bytes before
// the future sees it, and the origin falls back to the context's app origin.
std::future<Reply> MockApp::invoke_async(std::string command, InvokeBody body, std::string label,
                                         Headers headers, std::optional<std::string> origin) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  Invocation call;
  call.command = std::move(command);
  call.body = std::move(body);
  call.headers = std::move(headers);
  call.window_label = std::move(label);
  call.origin = origin.value_or(context_.app_origin);
  call.responder = Responder([promise](Reply reply) { promise->set_value(with_file_read(std::move(reply))); });
  serve_invocation(*this, context_, builder_.command_handler, std::move(call));
  return future;
}

// Every spawned task, including any the command started, is waited for before the future is read;
// a Responder whose last copy is dropped unanswered still sends a rejection, so get does not wait
// forever on that path.
Reply MockApp::invoke(std::string command, InvokeBody body, std::string label, Headers headers,
                      std::optional<std::string> origin) {
  auto future = invoke_async(std::move(command), std::move(body), std::move(label),
                             std::move(headers), std::move(origin));
  wait_idle();
  return future.get();
}

// task_done notifies idle_ when the count reaches zero; with nothing running this returns at once.
void MockApp::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return running_tasks_ == 0; });
}

// ---- scripting ---------------------------------------------------------------

void MockApp::fail_window_creations(int count, std::string error) {
  // The next count calls to create_window fail with this error, each call using up one.
  std::lock_guard lock(mutex_);
  failing_creations_ = count;
  creation_error_ = std::move(error);
}
void MockApp::fail_event_sends(bool fail) {
  std::lock_guard lock(mutex_);
  failing_sends_ = fail;
}
void MockApp::fail_menu(std::string error) {
  std::lock_guard lock(mutex_);
  menu_error_ = std::move(error);
}
void MockApp::set_app_data_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard lock(mutex_);
  data_dir_ = std::move(dir);
}
void MockApp::set_home_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard lock(mutex_);
  home_dir_ = std::move(dir);
}
void MockApp::set_documents_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard lock(mutex_);
  documents_dir_ = std::move(dir);
}
void MockApp::queue_dialog_answer(std::optional<DialogAnswer> answer) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(std::move(answer));
}
void MockApp::set_dialog_handler(
    std::function<std::optional<DialogAnswer>(const FileDialogRequest&)> handler) {
  std::lock_guard lock(mutex_);
  dialog_handler_ = std::move(handler);
}

// Marking a page unresponsive only makes later pings park; marking it responsive again removes the
// mark and answers every parked ping of the label Answered, outside the lock.
void MockApp::set_page_responsive(std::string_view label, bool responsive) {
  {
    std::lock_guard lock(mutex_);
    if (!responsive) {
      unresponsive_.emplace(label);
      return;
    }
    if (auto found = unresponsive_.find(label); found != unresponsive_.end()) unresponsive_.erase(found);
  }
  answer_pings(label, PageAnswer::Answered);
}

// stable_partition keeps other labels' pings at the front in their order and moves this label's to
// the tail, which is taken out and erased; the reports then run outside the lock in the order the
// pings were parked.
void MockApp::answer_pings(std::string_view label, PageAnswer answer) {
  std::vector<Ping> answered;
  {
    std::lock_guard lock(mutex_);
    auto waiting = std::stable_partition(pings_.begin(), pings_.end(),
                                         [&](const Ping& ping) { return ping.label != label; });
    std::move(waiting, pings_.end(), std::back_inserter(answered));
    pings_.erase(waiting, pings_.end());
  }
  for (Ping& ping : answered) ping.report(answer);
}

void MockApp::hold_page_syncs(bool hold) {
  std::lock_guard lock(mutex_);
  holding_syncs_ = hold;
}

// Swapping empties syncs_ before any callback runs, so a callback that syncs again while holding
// is still on is parked for the next release. Each answer also needs the window open:
// release_page_syncs(true) for a destroyed window gives false.
void MockApp::release_page_syncs(bool synced) {
  std::vector<std::pair<std::string, std::function<void(bool)>>> waiting;
  {
    std::lock_guard lock(mutex_);
    waiting.swap(syncs_);
  }
  for (auto& [label, then] : waiting) then(synced && has_window(label));
}

int MockApp::waiting_syncs() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(syncs_.size());
}

// Every pending timer fires whatever its delay; timers added by the work land in the emptied
// timers_ and wait for the next call. A timer that re-arms itself once gives 1, and pending_timers
// then shows one delay.
int MockApp::fire_timers() {
  std::vector<Timer> due;
  {
    std::lock_guard lock(mutex_);
    due.swap(timers_);
  }
  for (Timer& timer : due) timer.work();
  return static_cast<int>(due.size());
}

std::vector<std::chrono::milliseconds> MockApp::pending_timers() const {
  std::lock_guard lock(mutex_);
  std::vector<std::chrono::milliseconds> delays;
  for (const Timer& timer : timers_) delays.push_back(timer.delay);
  return delays;
}

// Questions are scanned oldest first; the first still holding a callback has it taken by exchange,
// so it cannot be answered twice, and it is called outside the lock.
bool MockApp::answer_question(bool accepted) {
  std::function<void(bool)> then;
  {
    std::lock_guard lock(mutex_);
    for (AskedQuestion& asked : questions_) {
      if (asked.then) {
        then = std::exchange(asked.then, {});
        break;
      }
    }
  }
  if (!then) return false;
  then(accepted);
  return true;
}

// ---- records -----------------------------------------------------------------

std::vector<WindowDefinition> MockApp::created_windows() const {
  std::lock_guard lock(mutex_);
  return created_;
}
std::vector<std::string> MockApp::open_windows() const {
  std::lock_guard lock(mutex_);
  return open_;
}
std::vector<WindowRequest> MockApp::window_requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}
std::vector<SentEvent> MockApp::sent_events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
std::vector<FileDialogRequest> MockApp::dialog_requests() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}
std::vector<Question> MockApp::questions() const {
  std::lock_guard lock(mutex_);
  std::vector<Question> asked;
  for (const AskedQuestion& question : questions_) asked.push_back(question.question);
  return asked;
}
std::vector<Notice> MockApp::notices() const {
  std::lock_guard lock(mutex_);
  return notices_;
}
// A question counts as open while its callback is still set.
int MockApp::open_questions() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(questions_.begin(), questions_.end(),
                                        [](const AskedQuestion& asked) { return bool(asked.then); }));
}
std::optional<MenuBar> MockApp::menu() const {
  std::lock_guard lock(mutex_);
  return menu_;
}
std::optional<int> MockApp::exit_status() const {
  std::lock_guard lock(mutex_);
  return exit_status_;
}

// ---- App -----------------------------------------------------------------------

Result<std::filesystem::path> MockApp::app_data_dir() {
  // Without a scripted data folder this is an error, unlike home_dir and documents_dir, which give
  // none.
  std::lock_guard lock(mutex_);
  if (!data_dir_) return err("애플리케이션 데이터 폴더가 없어요");
  return *data_dir_;
}
std::optional<std::filesystem::path> MockApp::home_dir() {
  std::lock_guard lock(mutex_);
  return home_dir_;
}
std::optional<std::filesystem::path> MockApp::documents_dir() {
  std::lock_guard lock(mutex_);
  return documents_dir_;
}

// Scripted failures come before the duplicate check and record nothing. A success is kept in
// created_, which keeps every definition, and in open_, which a destroy shrinks.
Status MockApp::create_window(const WindowDefinition& definition) {
  std::lock_guard lock(mutex_);
  if (failing_creations_ > 0) {
    --failing_creations_;
    return err(creation_error_);
  }
  if (std::find(open_.begin(), open_.end(), definition.label) != open_.end()) {
    return err("같은 라벨의 창이 이미 있어요: " + definition.label);
  }
  created_.push_back(definition);
  open_.push_back(definition.label);
  return {};
}

bool MockApp::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return std::find(open_.begin(), open_.end(), label) != open_.end();
}

// Only open windows take requests; a refused request is not recorded.
Status MockApp::window_request(RequestKind kind, std::string_view label, std::string detail) {
  std::lock_guard lock(mutex_);
  if (std::find(open_.begin(), open_.end(), label) == open_.end()) {
    return err("창이 없어요: " + std::string(label));
  }
  requests_.push_back({kind, std::string(label), std::move(detail)});
  return {};
}

Status MockApp::unminimize(std::string_view label) { return window_request(RequestKind::Unminimize, label); }
Status MockApp::set_focus(std::string_view label) { return window_request(RequestKind::Focus, label); }
Status MockApp::set_title(std::string_view label, std::string_view title) {
  return window_request(RequestKind::SetTitle, label, std::string(title));
}

// The title is the latest SetTitle request for the label, else the title of the latest definition
// created with that label.
std::optional<std::string> MockApp::window_title(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (std::find(open_.begin(), open_.end(), label) == open_.end()) return std::nullopt;
  for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
    if (it->kind == RequestKind::SetTitle && it->label == label) return it->detail;
  }
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
    if (it->label == label) return it->title;
  }
  return std::nullopt;
}

// The limit is ignored. A closed window gives Gone, an unresponsive page gives Late and its report
// is also parked so answer_pings can call it again later, otherwise Answered; report runs outside
// the lock.
void MockApp::ping_page(std::string_view label, std::chrono::milliseconds,
                        std::function<void(PageAnswer)> report) {
  PageAnswer answer = PageAnswer::Answered;
  {
    std::lock_guard lock(mutex_);
    if (std::find(open_.begin(), open_.end(), label) == open_.end()) {
      answer = PageAnswer::Gone;
    } else if (unresponsive_.contains(label)) {
      answer = PageAnswer::Late;
      pings_.push_back({std::string(label), report});
    }
  }
  report(answer);
}

// The limit is ignored; when not held, the answer is whether the window is open now.
void MockApp::sync_with_page(std::string_view label, std::chrono::milliseconds,
                             std::function<void(bool)> then) {
  {
    std::lock_guard lock(mutex_);
    if (holding_syncs_) {
      syncs_.emplace_back(std::string(label), std::move(then));
      return;
    }
  }
  then(has_window(label));
}

// The EndPage request is recorded only for an open window, but parked pings are answered Gone
// either way.
Status MockApp::end_page(std::string_view label) {
  Status status = window_request(RequestKind::EndPage, label);
  answer_pings(label, PageAnswer::Gone);
  return status;
}

// The id is the 1-based position in questions_, so 0 is never issued and withdraw finds the entry
// at id - 1.
QuestionId MockApp::ask(const Question& question, std::function<void(bool accepted)> then) {
  std::lock_guard lock(mutex_);
  questions_.push_back({question, std::move(then)});
  return questions_.size();
}

// Ids out of range or already answered do nothing; otherwise the callback hears false.
void MockApp::withdraw(QuestionId question) {
  std::function<void(bool)> then;
  {
    std::lock_guard lock(mutex_);
    if (question == 0 || question > questions_.size()) return;
    then = std::exchange(questions_[question - 1].then, {});
  }
  if (then) then(false);
}

void MockApp::tell(const Notice& notice) {
  std::lock_guard lock(mutex_);
  notices_.push_back(notice);
}

// Only recorded with its delay; the work runs when a test calls fire_timers.
void MockApp::run_after(std::chrono::milliseconds delay, std::function<void()> work) {
  std::lock_guard lock(mutex_);
  timers_.push_back({delay, std::move(work)});
}

// The Close request is recorded first, failing for an unknown label; the request_close result is
// ignored, so this succeeds even when a handler holds the window open.
Status MockApp::close(std::string_view label) {
  if (auto status = window_request(RequestKind::Close, label); !status) return status;
  // Like the desktop: a close request that the handler may hold back.
  request_close(label);
  return {};
}

// Every send is recorded, failed ones included: with fail_event_sends(true), an emit to an open
// window is logged with delivered false and returns an error.
Status MockApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex_);
  const bool exists = std::find(open_.begin(), open_.end(), label) != open_.end();
  const bool delivered = exists && !failing_sends_;
  events_.push_back({std::string(label), std::string(event), payload, delivered});
  if (!delivered) return err("이벤트를 보내지 못했어요");
  return {};
}

// Once a menu error is scripted, each call is refused and the earlier menu stays.
Status MockApp::set_menu(MenuBar bar) {
  std::lock_guard lock(mutex_);
  if (menu_error_) return err(*menu_error_);
  menu_ = std::move(bar);
  return {};
}

namespace {

// Depth-first search through Submenu items and their children; an id on any other kind of item
// does not match.
bool has_submenu(const std::vector<MenuItem>& items, std::string_view id) {
  for (const MenuItem& item : items) {
    if (item.kind != MenuItem::Kind::Submenu) continue;
    if (item.id == id || has_submenu(item.children, id)) return true;
  }
  return false;
}

}  // namespace

// Needs a menu holding that submenu somewhere and only Custom items; otherwise nothing is stored.
// A later call replaces the earlier head.
Status MockApp::set_submenu_head(std::string_view submenu_id, std::vector<MenuItem> items) {
  std::lock_guard lock(mutex_);
  if (!menu_ || !has_submenu(menu_->submenus, submenu_id)) {
    return err("그런 하위 메뉴가 없어요: " + std::string(submenu_id));
  }
  for (const MenuItem& item : items) {
    if (item.kind != MenuItem::Kind::Custom) return err("하위 메뉴 머리엔 일반 항목만 와요");
  }
  submenu_heads_.insert_or_assign(std::string(submenu_id), std::move(items));
  return {};
}

void MockApp::add_recent_document(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  recent_documents_.push_back(path);
}

std::optional<std::vector<MenuItem>> MockApp::submenu_head(std::string_view submenu_id) const {
  std::lock_guard lock(mutex_);
  auto found = submenu_heads_.find(submenu_id);
  if (found == submenu_heads_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::filesystem::path> MockApp::recent_documents() const {
  std::lock_guard lock(mutex_);
  return recent_documents_;
}

void MockApp::on_menu_event(MenuEventHandler handler) {
  std::lock_guard lock(mutex_);
  menu_handler_ = std::move(handler);
}

// Every request is recorded first. Without a handler, queued answers are used in order and an
// empty queue gives none; a handler takes precedence and is called outside the lock, since it may
// block or destroy windows.
std::optional<DialogAnswer> MockApp::show_file_dialog(const FileDialogRequest& request) {
  std::function<std::optional<DialogAnswer>(const FileDialogRequest&)> handler;
  {
    std::lock_guard lock(mutex_);
    dialogs_.push_back(request);
    if (!dialog_handler_) {
      if (dialog_answers_.empty()) return std::nullopt;
      auto answer = std::move(dialog_answers_.front());
      dialog_answers_.pop_front();
      return answer;
    }
    handler = dialog_handler_;
  }
  return handler(request);
}

// The count rises before posting, so wait_idle cannot see zero between the post and the task's
// start.
void MockApp::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ++running_tasks_;
  }
  asio::post(*pool_, [this, task = std::move(task)] {
    task();
    task_done();
  });
}

// Each task gets its own thread, kept until the destructor joins it; waiting_tasks therefore
// counts every thread started, finished or not.
void MockApp::spawn_waiting(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  ++running_tasks_;
  waiting_threads_.emplace_back([this, task = std::move(task)] {
    task();
    task_done();
  });
}

int MockApp::waiting_tasks() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(waiting_threads_.size());
}

// The last task to finish wakes every wait_idle.
void MockApp::task_done() {
  std::lock_guard lock(mutex_);
  if (--running_tasks_ == 0) idle_.notify_all();
}

// The first status wins; later calls leave it unchanged.
void MockApp::exit(int status) {
  std::lock_guard lock(mutex_);
  if (!exit_status_) exit_status_ = status;
}

// Linear search of the builder's managed entries for the exact type; an unregistered type is
// fatal.
void* MockApp::find_state(std::type_index type) const {
  for (const auto& [key, value] : builder_.managed) {
    if (key == type) return value.get();
  }
  fatal("관리 상태가 등록되지 않았어요");
}

// ---- backend -----------------------------------------------------------------

Result<std::unique_ptr<App>> MockBackend::build(Builder builder, AppContext context) {
  // A scripted build failure returns before built is set.
  if (fail_build) return err(*fail_build);
  built = true;
  return std::unique_ptr<App>(std::make_unique<MockApp>(std::move(builder), std::move(context)));
}

// The app must be a MockApp built here, since it is cast down without a check.
int MockBackend::run(App& app, RunEventHandler on_run_event) {
  auto& mock = static_cast<MockApp&>(app);
  if (before_start) before_start(mock);
  mock.start(std::move(on_run_event));
  if (scenario) scenario(mock);
  mock.wait_idle();
  return mock.exit_status().value_or(0);
}

}  // namespace pagewren::runtime::mock
