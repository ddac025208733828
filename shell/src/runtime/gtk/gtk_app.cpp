#include "runtime/gtk/gtk_app.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <asio/post.hpp>

#include "base/fatal.h"
#include "runtime/gtk/automation.h"
#include "runtime/gtk/fast_lane.h"
#include "runtime/gtk/launch.h"
#include "runtime/gtk/main_thread.h"
#include "runtime/gtk/schemes.h"
#include "runtime/gtk/texts.h"

namespace pagewren::runtime::gtk {
namespace {

std::size_t pool_size() { return std::max(4u, std::thread::hardware_concurrency()); }

// How long a second launch waits for an ending first instance to be gone.
constexpr auto kEndingWait = std::chrono::seconds(30);
constexpr gulong kRetryPauseMicros = 100 * 1000;

bool webdriver_requested() {
  const char* value = std::getenv("PAGEWREN_WEBDRIVER");
  return value && std::string_view(value) == "1";
}

void set_default_icon(const WindowIcon& icon) {
  const auto expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
  if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != expected) return;
  GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         icon.width, icon.height, icon.width * 4));
  gtk_window_set_default_icon(pixbuf.get());
}

GObjectPtr<WebKitWebContext> make_web_context(const Result<std::filesystem::path>& data_dir) {
  if (!data_dir) return GObjectPtr<WebKitWebContext>(webkit_web_context_new());
  const auto data = *data_dir / "webkit" / "data";
  const auto cache = *data_dir / "webkit" / "cache";
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  return GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(manager.get()));
}

void run_waiting_task(gpointer task, gpointer) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(task));
  (*owned)();
}

WindowOptions options_of(const ConfiguredWindow& configured) {
  return {configured.drop_handling, configured.zoom_shortcuts, configured.devtools};
}

}  // namespace

GtkApp::GtkApp(Builder builder, AppContext context)
    : builder_(std::move(builder)), context_(std::move(context)), pool_(pool_size()) {
  mark_main_thread();
  // Not exclusive and without a limit: threads are made as waiting tasks
  // arrive and shared with GLib's other pools once idle.
  waiting_pool_ = g_thread_pool_new(run_waiting_task, nullptr, -1, FALSE, nullptr);
  dialogs_ = std::make_unique<DialogFacility>(directory());
  make_application();
}

void GtkApp::make_application() {
  application_ = new_launch_application(context_.identity.identifier.c_str(), &arguments_);
  g_signal_connect(application_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(application_, "command-line", G_CALLBACK(on_command_line), this);
}

void GtkApp::drop_application() {
  g_signal_handlers_disconnect_by_data(application_, this);
  g_object_unref(application_);
  application_ = nullptr;
}

GtkApp::~GtkApp() {
  drain_workers();
  for (auto& [label, entry] : windows_) {
    if (entry->state_save_source) g_source_remove(entry->state_save_source);
    entry->state_save_source = 0;
    record_geometry(*entry);
  }
  if (!windows_.empty()) save_window_state();
  auto windows = std::move(windows_);
  entries_by_widget_.clear();
  for (auto& [label, entry] : windows) {
    g_signal_handlers_disconnect_by_data(entry->view, this);
    g_signal_handlers_disconnect_by_data(entry->window, this);
    gtk_widget_destroy(GTK_WIDGET(entry->window));
  }
  menu_.reset();
  if (web_context_) g_signal_handlers_disconnect_by_data(web_context_.get(), this);
  web_context_.reset();
  drop_application();
}

void GtkApp::drain_workers() {
  alive_.reset();
  loop_over_ = true;
  dialogs_->end();
  // A worker may be waiting for the main thread: keep the loop turning
  // (expired work answers at once) until every task has ended.
  std::atomic<bool> joined{false};
  std::thread joiner([this, &joined] {
    // Waiting tasks first: they may still hand work to the pool.
    GThreadPool* waiting = nullptr;
    {
      std::lock_guard lock(waiting_pool_mutex_);
      std::swap(waiting, waiting_pool_);
    }
    if (waiting) g_thread_pool_free(waiting, FALSE, TRUE);
    pool_.join();
    joined = true;
    g_main_context_wakeup(g_main_context_default());
  });
  while (!joined) g_main_context_iteration(g_main_context_default(), TRUE);
  joiner.join();
}

// ---- the loop ------------------------------------------------------------

// GTK and GLib see the program's name alone: no argument is ever taken as
// one of their options. The shell reads the documents from its own raw
// arguments; a second launch sends them to the first instance.
int GtkApp::run(RunEventHandler on_run_event, std::vector<std::string> arguments) {
  on_run_event_ = std::move(on_run_event);
  if (arguments.empty()) arguments.push_back(context_.identity.executable);
  arguments_ = std::move(arguments);
  if (std::optional<int> handed = hand_to_first_instance()) return *handed;
  std::string program = arguments_.front();
  char* argv[] = {program.data(), nullptr};
  int status = g_application_run(G_APPLICATION(application_), 1, argv);
  loop_over_ = true;
  // No dialog outlives the loop: each is answered as cancelled, so the tasks
  // that wait for them end and the program can exit.
  dialogs_->end();
  refuse_waiting_launches();
  if (exit_status_) status = *exit_status_;
  raise_run_event({RunEventKind::Exit, {}});
  return status;
}

// While another instance runs, hands it this launch and gives the exit
// status. An instance that is ending refuses: this one waits until it is
// gone and then starts as the first instance itself (none is given).
std::optional<int> GtkApp::hand_to_first_instance() {
  const auto deadline = std::chrono::steady_clock::now() + kEndingWait;
  for (;;) {
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
      g_clear_error(&error);
      return std::nullopt;  // g_application_run reports it
    }
    if (!g_application_get_is_remote(G_APPLICATION(application_))) return std::nullopt;
    if (forward_launch(G_APPLICATION(application_), arguments_.front()) == 0) return 0;
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "%s\n", texts::kLaunchNotHanded.data());
      return 1;
    }
    g_usleep(kRetryPauseMicros);
    drop_application();
    make_application();
  }
}

void GtkApp::on_startup(GApplication*, gpointer self) { static_cast<GtkApp*>(self)->start_up(); }

void GtkApp::start_up() {
  set_default_icon(context_.icon);
  web_context_ = make_web_context(app_data_dir());
  register_schemes(web_context_.get(), *this);
  set_up_fast_lane(web_context_.get(), context_);
  automation_ = webdriver_requested();
  webkit_web_context_set_automation_allowed(web_context_.get(), automation_);
  if (automation_) answer_automation_sessions(web_context_.get(), *this);
  menu_ = std::make_unique<MenuFacility>(application_, directory());
  const bool keeps_state = std::find(builder_.facilities.begin(), builder_.facilities.end(),
                                     Facility::WindowState) != builder_.facilities.end() ||
                           builder_.window_state_settings.has_value();
  if (keeps_state) {
    if (auto dir = app_data_dir()) {
      window_state_.emplace(*dir / builder_.window_state_settings.value_or(WindowStateSettings{}).file_name);
    }
  }
}

int GtkApp::on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self) {
  auto& app = *static_cast<GtkApp*>(self);
  if (!app.ready_done_) {
    app.ready_done_ = true;
    app.ready_phase();
    return 0;
  }
  return app.take_second_launch(line);
}

void GtkApp::ready_phase() {
  for (const auto& configured : context_.windows) {
    if (!configured.create_at_start) continue;
    if (Status created = create_window_now(configured.definition, options_of(configured)); !created) {
      fatal(texts::kStartWindowFailed, created.error());
    }
  }
  if (builder_.setup_hook) {
    if (Status setup = builder_.setup_hook(*this); !setup) fatal(texts::kSetupFailed, setup.error());
  }
  raise_run_event({RunEventKind::Ready, {}});
}

bool GtkApp::ending() const { return loop_over_ || exit_status_.has_value(); }

// A second launch: the raw arguments it sent, joined onto its own working
// directory, as file URLs, raised from an idle so the handler stays short.
// The launch is answered (its exit status) only once they were handed over,
// or refused when the app ends first. Gives the status the handler returns.
int GtkApp::take_second_launch(GApplicationCommandLine* line) {
  if (ending()) return kLaunchRefusedStatus;
  const std::vector<std::string> arguments = launch_arguments(line);
  const gchar* cwd = g_application_command_line_get_cwd(line);
  std::vector<std::string> urls;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::filesystem::path path = arguments[i];
    if (cwd) path = std::filesystem::path(cwd) / path;
    GCharPtr url(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (url) urls.emplace_back(url.get());
  }
  const bool bare = arguments.size() <= 1;
  waiting_launches_.push_back(retain(line));
  std::weak_ptr<const void> alive = alive_;
  post_to_main([this, alive, line, bare, urls = std::move(urls)] {
    if (!alive.lock()) return;
    if (ending()) return answer_launch(line, kLaunchRefusedStatus);
    if (urls.empty()) {
      if (bare) raise_run_event({RunEventKind::Reopened, {}});
      return answer_launch(line, 0);
    }
    // The shell may answer later: a launch during a quit waits for its end.
    raise_run_event({RunEventKind::Opened, urls, [this, alive, line](bool taken) {
                       auto answer = [this, alive, line, taken] {
                         if (alive.lock()) answer_launch(line, taken ? 0 : kLaunchRefusedStatus);
                       };
                       if (on_main_thread()) {
                         answer();
                       } else {
                         post_to_main(answer);
                       }
                     }});
  });
  return kLaunchRefusedStatus;  // replaced when the launch is answered
}

// Dropping the last reference sends the launch its exit status.
void GtkApp::answer_launch(GApplicationCommandLine* line, int status) {
  auto waiting = std::find_if(waiting_launches_.begin(), waiting_launches_.end(),
                              [&](const auto& held) { return held.get() == line; });
  if (waiting == waiting_launches_.end()) return;
  g_application_command_line_set_exit_status(line, status);
  waiting_launches_.erase(waiting);
}

void GtkApp::refuse_waiting_launches() {
  if (waiting_launches_.empty()) return;
  for (auto& line : waiting_launches_) {
    g_application_command_line_set_exit_status(line.get(), kLaunchRefusedStatus);
  }
  waiting_launches_.clear();
  if (!g_application_get_is_registered(G_APPLICATION(application_))) return;
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_))) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
}

void GtkApp::raise_run_event(const RunEvent& event) {
  if (on_run_event_) on_run_event_(*this, event);
}

void GtkApp::exit(int status) {
  std::weak_ptr<const void> alive = alive_;
  auto quit = [this, alive, status] {
    if (!alive.lock()) return;
    exit_status_ = status;
    raise_run_event({RunEventKind::ExitRequested, {}});
    g_application_quit(G_APPLICATION(application_));
  };
  if (on_main_thread()) {
    quit();
  } else {
    post_to_main(quit);
  }
}

// ---- folders -------------------------------------------------------------

Result<std::filesystem::path> GtkApp::app_data_dir() {
  std::filesystem::path dir = std::filesystem::path(g_get_user_data_dir()) / context_.identity.identifier;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return err(std::string(texts::kNoDataDir) + error.message());
  return dir;
}

std::optional<std::filesystem::path> GtkApp::home_dir() {
  const gchar* home = g_get_home_dir();
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home);
}

std::optional<std::filesystem::path> GtkApp::documents_dir() {
  if (const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) {
    return std::filesystem::path(documents);
  }
  if (auto home = home_dir()) return *home / "Documents";
  return std::nullopt;
}

// ---- menus, dialogs, tasks, state ----------------------------------------

Status GtkApp::set_menu(MenuBar bar) {
  return on_main<Status>(
      [&]() -> Status {
        if (!menu_) return err(std::string(texts::kAppGone));
        std::weak_ptr<const void> alive = alive_;
        return menu_->install(bar, [this, alive](std::string id) {
          if (!alive.lock()) return;
          std::vector<MenuEventHandler> handlers;
          {
            std::lock_guard lock(menu_handlers_mutex_);
            handlers = menu_handlers_;
          }
          for (auto& handler : handlers) handler(*this, id);
        });
      },
      err(std::string(texts::kAppGone)));
}

void GtkApp::on_menu_event(MenuEventHandler handler) {
  std::lock_guard lock(menu_handlers_mutex_);
  menu_handlers_.push_back(std::move(handler));
}

Status GtkApp::set_submenu_head(std::string_view submenu_id, std::vector<MenuItem> items) {
  return on_main<Status>(
      [&]() -> Status {
        if (!menu_) return err(std::string(texts::kAppGone));
        return menu_->set_head(submenu_id, items);
      },
      err(std::string(texts::kAppGone)));
}

// GTK's recently used files, which the file chooser's "recent" place and
// the desktop show.
void GtkApp::add_recent_document(const std::filesystem::path& path) {
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) return;
  on_main<bool>(
      [&] { return gtk_recent_manager_add_item(gtk_recent_manager_get_default(), uri.get()) != FALSE; },
      false);
}

std::optional<DialogAnswer> GtkApp::show_file_dialog(const FileDialogRequest& request) {
  if (on_main_thread() || loop_over_) return std::nullopt;
  return dialogs_->run(request);
}

QuestionId GtkApp::ask(const Question& question, std::function<void(bool accepted)> then) {
  const QuestionId id = ++last_question_;
  std::weak_ptr<const void> alive = alive_;
  auto guarded = [alive, then = std::move(then)](bool accepted) {
    if (alive.lock()) then(accepted);
  };
  post_to_main([this, alive, id, question, guarded = std::move(guarded)]() mutable {
    if (alive.lock()) dialogs_->ask(id, question, std::move(guarded));
  });
  return id;
}

void GtkApp::withdraw(QuestionId question) {
  std::weak_ptr<const void> alive = alive_;
  post_to_main([this, alive, question] {
    if (alive.lock()) dialogs_->withdraw(question);
  });
}

// A notice without a parent window is a window of the application: shown
// as the last document window goes, it keeps the program running until the
// user has read it. Shown at once on the main thread, so that it is there
// before a window closed next can end the program.
void GtkApp::tell(const Notice& notice) {
  std::weak_ptr<const void> alive = alive_;
  auto show = [this, alive, notice] {
    if (!alive.lock()) return;
    GtkWidget* shown = dialogs_->tell(notice);
    if (shown && !gtk_window_get_transient_for(GTK_WINDOW(shown))) {
      gtk_window_set_application(GTK_WINDOW(shown), application_);
    }
  };
  if (on_main_thread()) {
    show();
  } else {
    post_to_main(show);
  }
}

void GtkApp::run_after(std::chrono::milliseconds delay, std::function<void()> work) {
  std::weak_ptr<const void> alive = alive_;
  post_to_main_after(static_cast<unsigned>(delay.count()), [alive, work = std::move(work)] {
    if (alive.lock()) work();
  });
}

void GtkApp::spawn(std::function<void()> task) { asio::post(pool_, std::move(task)); }

void GtkApp::spawn_waiting(std::function<void()> task) {
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  {
    std::lock_guard lock(waiting_pool_mutex_);
    if (waiting_pool_) {
      // Queued even when no new thread could be made: a thread of the pool
      // takes it once one is free.
      g_thread_pool_push(waiting_pool_, owned.release(), nullptr);
      return;
    }
  }
  spawn(std::move(*owned));  // the app is draining
}

void* GtkApp::find_state(std::type_index type) const {
  for (const auto& [key, state] : builder_.managed) {
    if (key == type) return state.get();
  }
  return nullptr;
}

WindowDirectory GtkApp::directory() {
  WindowDirectory windows;
  windows.window_by_label = [this](std::string_view label) { return window_of(label); };
  windows.focused_window = [this]() -> GtkWindow* {
    GtkWindow* active = gtk_application_get_active_window(application_);
    return active && entry_of_widget(GTK_WIDGET(active)) ? active : nullptr;
  };
  windows.view_of = [this](GtkWindow* window) -> WebKitWebView* {
    WindowEntry* entry = window ? entry_of_widget(GTK_WIDGET(window)) : nullptr;
    return entry ? entry->view : nullptr;
  };
  windows.all_windows = [this] {
    std::vector<GtkWindow*> all;
    for (const auto& [label, entry] : windows_) all.push_back(entry->window);
    return all;
  };
  return windows;
}

}  // namespace pagewren::runtime::gtk
