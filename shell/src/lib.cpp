/*
 * Starts the shell. It configures the runtime builder with the Host, command dispatcher,
 * window-event handler and setup step, builds the app context on its own thread, then runs the
 * backend loop. Setup installs the menu, links recent-document changes to the menu and the
 * platform's recent list, loads the recent store and routes start-up file arguments. Later open
 * and reopen events from the system arrive through on_run_event.
 */
#include "lib.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "assets/asset_table.h"
#include "base/fatal.h"
#include "context/app_context.h"
#include "dialogs/file_dialogs.h"
#include "host/close_quit.h"
#include "host/host.h"
#include "host/routing.h"
#include "lifecycle/commands.h"
#include "menu/menu_bar.h"

namespace pagewren {

namespace {

constexpr std::size_t kStartupStackBytes = 8 * 1024 * 1024;
constexpr int kContextFailedStatus = 101;

// The caller owns this on its stack and reads result only after pthread_join, so the join is the
// only synchronisation needed; result stays nullopt until the thread fills it.
struct ContextJob {
  const EmbeddedAssetTable* assets;
  std::optional<Result<AppContext>> result;
};

void* build_context_job(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  job->result.emplace(build_app_context(*job->assets));
  return nullptr;
}

// Builds the context on a named thread with an 8 MiB stack and waits for it.
AppContext build_context_on_startup_thread(const EmbeddedAssetTable& assets) {
  ContextJob job{&assets, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kStartupStackBytes);
  pthread_t thread;
  const int failure = pthread_create(&thread, &attributes, build_context_job, &job);
  pthread_attr_destroy(&attributes);
  if (failure != 0) fatal("unable to create thread with 8MiB stack", std::strerror(failure));
  pthread_setname_np(thread, "pagewren-start");
  pthread_join(thread, nullptr);
  // A missing or failed result prints the reason to stderr and exits with status 101 instead of
  // going through fatal.
  if (!job.result || !job.result->ok()) {
    const std::string reason = job.result ? job.result->error() : "알 수 없는 오류";
    std::fprintf(stderr, "애플리케이션 컨텍스트를 만들지 못했어요: %s\n", reason.c_str());
    std::exit(kContextFailedStatus);
  }
  return std::move(*job.result).value();
}

}  // namespace

int run_with(runtime::Backend& backend, const EmbeddedAssetTable& assets) {
  auto dialogs = std::make_shared<NativeDialogs>();
  auto host = std::make_shared<Host>(dialogs, now_millis);

  runtime::Builder builder;
  builder.facility(runtime::Facility::Dialog);
  builder.window_state(runtime::WindowStateSettings{".window-state.json"});
  // configure_builder takes the Host by move, so host is empty after this line; the setup closure
  // keeps its own copy of dialogs.
  builder = configure_builder(std::move(builder), std::move(host));
  builder.setup([dialogs](runtime::App& app) { return setup_app(app, dialogs); });

  AppContext context = build_context_on_startup_thread(assets);
  auto app = backend.build(std::move(builder), std::move(context));
  if (!app) fatal("Pagewren 앱을 만들지 못했어요", app.error());
  return backend.run(**app, on_run_event);
}

runtime::Builder configure_builder(runtime::Builder builder, std::shared_ptr<Host> host) {
  builder.manage(std::move(host));
  builder.invoke_handler(command_dispatcher);
  builder.on_window_event(handle_window_event);
  return builder;
}

Status setup_app(runtime::App& app, const std::shared_ptr<NativeDialogs>& dialogs) {
  dialogs->set_app(app);
  if (auto installed = app.set_menu(build_menu_bar(app)); !installed) return installed;
  app.on_menu_event(route_menu_event);
  Host& host = app.state<Host>();
  // The observer is registered before set_recent_path, whose recent_changed call is what first
  // shows the recent-documents menu.
  host.observe_recent({
      .list_changed = [&app] { show_recent_documents(app); },
      .document_used = [&app](const std::filesystem::path& path) { app.add_recent_document(path); },
  });
  if (auto data_dir = app.app_data_dir()) {
    host.set_recent_path(*data_dir / "recent-documents.json");
  } else {
    show_recent_documents(app);
  }
  open_startup_args(app, program_arguments(), current_dir_or_dot());
  return {};
}

void open_startup_args(runtime::App& app, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd) {
  if (args.empty()) return;
  // args[0] is the program path and is skipped; for example {"/usr/bin/pagewren", "a.md"} with cwd
  // /home/u routes /home/u/a.md.
  const std::vector<std::string> after_first(std::next(args.begin()), args.end());
  for (const auto& path : collect_launch_paths(after_first, cwd)) route_external_open(app, path);
}

std::vector<std::filesystem::path> collect_launch_paths(const std::vector<std::string>& args_after_first,
                                                        const std::filesystem::path& cwd) {
  std::vector<std::filesystem::path> paths;
  paths.reserve(args_after_first.size());
  // Under path's operator/, an absolute argument replaces cwd, so /tmp/x.md stays /tmp/x.md.
  for (const auto& arg : args_after_first) paths.push_back(cwd / std::filesystem::path(arg));
  return paths;
}

std::filesystem::path current_dir_or_dot() {
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  return error ? std::filesystem::path(".") : cwd;
}

void on_run_event(runtime::App& app, const runtime::RunEvent& event) {
  // Reopened brings a window forward; any kind other than Opened is ignored.
  if (event.kind == runtime::RunEventKind::Reopened) return bring_last_focused_forward(app);
  if (event.kind != runtime::RunEventKind::Opened) return;
  std::vector<std::filesystem::path> paths;
  for (const auto& url : event.urls) {
    // URLs that do not convert to file paths are dropped silently; the rest go to
    // open_from_outside with event.answer.
    if (auto path = runtime::file_url_to_path(url)) paths.push_back(std::move(*path));
  }
  open_from_outside(app, std::move(paths), event.answer);
}

std::uint64_t now_millis() {
  using namespace std::chrono;
  const auto since_epoch = system_clock::now().time_since_epoch();
  // A clock set before the epoch gives 0 instead of wrapping to a huge unsigned value.
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(since_epoch).count());
}

std::vector<std::string> program_arguments() {
  // Each argument in /proc/self/cmdline ends in a NUL; if the file is missing, no arguments are
  // returned.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    // The text is split at each NUL, so the trailing NUL adds no empty argument and a last piece
    // without one is still kept; "a\0b\0" gives {a, b}, while "a\0\0b" gives {a, "", b}.
    const auto end = raw.find('\0', start);
    args.push_back(raw.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

}  // namespace pagewren
