/*
 * Dispatches page invocations by command name through one table. Each row says whether its body
 * runs at once on the main thread, as a spawned task, or as a waiting task that may block on a
 * dialog. Bodies read arguments from the Invocation, call into the Host or the routing functions,
 * and settle the call through its responder, resolving with a value or null or rejecting with a
 * sentence. Save commands take their target from a percent-encoded header and their bytes from a
 * raw body.
 */
#include "lifecycle/commands.h"

#include <algorithm>
#include <array>
#include <utility>

#include "host/close_quit.h"
#include "host/host.h"
#include "host/routing.h"
#include "paths/paths.h"
#include "recent/recent_store.h"

namespace pagewren {

namespace {

using runtime::Invocation;
using runtime::Json;

constexpr std::string_view kNewWindowFailed = "새 창을 열지 못했어요: ";
constexpr std::string_view kBytesExpected = "파일 바이트가 와야 해요.";
constexpr std::string_view kPathHeader = "x-path";
constexpr std::string_view kNameHeader = "x-name";

std::string missing_header(std::string_view name) { return "요청에 " + std::string(name) + " 가 없어요."; }

// Only tab and printable ASCII 0x20 to 0x7E pass, so control bytes and non-ASCII bytes in a header
// are refused before decoding.
bool is_plain_header_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
}

Host& host_of(const Invocation& call) { return call.app->state<Host>(); }

void reject(const Invocation& call, std::string sentence) { call.responder.reject(Json(std::move(sentence))); }

void answer(const Invocation& call, const Status& status) {
  if (status) {
    call.responder.resolve(nullptr);
  } else {
    reject(call, status.error());
  }
}

template <class T>
void answer_optional(const Invocation& call, const Picked<T>& picked) {
  if (!picked) return reject(call, picked.error());
  if (!*picked) return call.responder.resolve(nullptr);
  call.responder.resolve(Json(**picked));
}

// The callable captures app by reference and must not outlive it.
WindowAlive window_alive(runtime::App& app) {
  return [&app](std::string_view label) { return app.has_window(label); };
}

Json recent_entry_json(const RecentEntry& entry) {
  Json object = Json::object();
  object["key"] = entry.key;
  object["name"] = entry.name;
  object["openedAt"] = entry.opened_at;
  return object;
}

// ---- main-thread commands ----

void frontend_ready_command(Invocation& call) {
  call.responder.resolve(Json(host_of(call).frontend_ready(call.window_label)));
}

void set_dirty_command(Invocation& call) {
  auto dirty = runtime::arg_bool(call, "dirty");
  if (!dirty) return reject(call, dirty.error());
  host_of(call).set_dirty(call.window_label, *dirty);
  call.responder.resolve(nullptr);
}

void recent_list_command(Invocation& call) {
  Json list = Json::array();
  for (const RecentEntry& entry : host_of(call).recent_list()) list.push_back(recent_entry_json(entry));
  call.responder.resolve(std::move(list));
}

void recent_remove_command(Invocation& call) {
  auto key = runtime::arg_string(call, "key");
  if (!key) return reject(call, key.error());
  host_of(call).recent_remove(*key);
  call.responder.resolve(nullptr);
}

void recent_clear_command(Invocation& call) {
  host_of(call).recent_clear();
  call.responder.resolve(nullptr);
}

// Gives true only when the body is a JSON object that contains the key; a raw-bytes body or a
// non-object counts as absent.
bool has_argument(const Invocation& call, std::string_view key) {
  const auto* arguments = std::get_if<Json>(&call.body);
  return arguments != nullptr && arguments->is_object() && arguments->contains(key);
}

// Without arguments the page confirms; "confirmed" false says that its user
// kept the window open.
void confirm_close_command(Invocation& call) {
  // Defaults to true, so a call without the argument confirms; a value that is present but not
  // boolean is rejected rather than defaulted.
  bool confirmed = true;
  if (has_argument(call, "confirmed")) {
    auto given = runtime::arg_bool(call, "confirmed");
    if (!given) return reject(call, given.error());
    confirmed = *given;
  }
  confirm_close(*call.app, host_of(call), call.window_label, confirmed);
  call.responder.resolve(nullptr);
}

// ---- task commands ----

void read_file_command(Invocation& call) {
  auto path = runtime::arg_string(call, "path");
  if (!path) return reject(call, path.error());
  auto file = host_of(call).read_file(call.window_label, fs::path(*path));
  if (!file) return reject(call, file.error());
  call.responder.resolve_file(std::move(file).value());
}

void pick_open_file_command(Invocation& call) {
  auto picked = host_of(call).pick_open_for_window(call.window_label, window_alive(*call.app));
  if (!picked) return reject(call, picked.error());
  // A null pick resolves without opening anything; a chosen path goes to open_in_window, so a
  // window that already holds it comes forward instead of a second copy opening.
  if (*picked) open_in_window(*call.app, fs::path(**picked));
  call.responder.resolve(nullptr);
}

void recent_open_command(Invocation& call) {
  auto key = runtime::arg_string(call, "key");
  if (!key) return reject(call, key.error());
  auto path = host_of(call).resolve_recent(*key);
  if (!path) return reject(call, path.error());
  // resolve_recent has already removed an entry whose file is gone, so only a located path reaches
  // this line.
  open_in_window(*call.app, fs::path(*path));
  call.responder.resolve(nullptr);
}

void new_window_command(Invocation& call) {
  // The label number is taken before creation; a failed create rejects with the runtime's error
  // appended to the message.
  const std::string label = document_window_label(next_document_window_number());
  if (auto created = create_document_window(*call.app, label); !created) {
    return reject(call, std::string(kNewWindowFailed) + created.error());
  }
  call.responder.resolve(nullptr);
}

void save_over_command(Invocation& call) {
  auto request = read_raw_save_request(call, kPathHeader);
  if (!request) return reject(call, request.error());
  auto& [path, content] = *request;
  answer(call, host_of(call).save_over(call.window_label, fs::path(path), content));
}

void save_as_command(Invocation& call) {
  auto request = read_raw_save_request(call, kNameHeader);
  if (!request) return reject(call, request.error());
  auto& [name, content] = *request;
  answer_optional(call, host_of(call).save_as(call.window_label, name, content, window_alive(*call.app)));
}

// WaitingTask: a task that shows a dialog and so may wait for the user for
// as long as the user takes.
enum class RunsOn { MainThread, Task, WaitingTask };

// One row of the dispatch table; body is a plain function pointer so the table can be constexpr.
struct Command {
  std::string_view name;
  RunsOn runs_on;
  void (*body)(Invocation&);
};

// Names are matched exactly and the first match wins; the array size must equal the number of
// rows, 12 here.
constexpr std::array<Command, 12> kCommands{{
    {"frontend_ready", RunsOn::MainThread, frontend_ready_command},
    {"set_dirty", RunsOn::MainThread, set_dirty_command},
    {"recent_list", RunsOn::MainThread, recent_list_command},
    {"recent_remove", RunsOn::MainThread, recent_remove_command},
    {"recent_clear", RunsOn::MainThread, recent_clear_command},
    {"confirm_close", RunsOn::MainThread, confirm_close_command},
    {"read_file", RunsOn::Task, read_file_command},
    {"pick_open_file", RunsOn::WaitingTask, pick_open_file_command},
    {"recent_open", RunsOn::Task, recent_open_command},
    {"new_window", RunsOn::Task, new_window_command},
    {"save_over", RunsOn::Task, save_over_command},
    {"save_as", RunsOn::WaitingTask, save_as_command},
}};

}  // namespace

bool command_dispatcher(Invocation& call) {
  const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const Command& command) { return command.name == call.command; });
  // An unknown name returns false without touching the responder.
  if (found == kCommands.end()) return false;
  // Main-thread bodies run inline before the dispatcher returns, and the call is not moved.
  if (found->runs_on == RunsOn::MainThread) {
    found->body(call);
    return true;
  }
  runtime::App* app = call.app;
  // The Invocation is moved into the task, so call must not be used after this line; app is copied
  // out first for that reason.
  auto task = [body = found->body, call = std::move(call)]() mutable { body(call); };
  if (found->runs_on == RunsOn::WaitingTask) {
    // A waiting task can block on a dialog for as long as the user takes, so it goes to
    // spawn_waiting instead of spawn.
    app->spawn_waiting(std::move(task));
  } else {
    app->spawn(std::move(task));
  }
  return true;
}

Result<std::pair<std::string, Content>> read_raw_save_request(
    const Invocation& call, std::string_view header_name) {
  // A missing header, or one with any byte outside tab and printable ASCII, is reported as
  // missing.
  const auto value = call.header(header_name);
  if (!value || !std::all_of(value->begin(), value->end(), is_plain_header_byte)) {
    return err(missing_header(header_name));
  }
  // A value that fails percent_decode or decodes to text containing a NUL is also reported as
  // missing; for example "a%20b.md" decodes to "a b.md".
  auto decoded = percent_decode(*value);
  // A NUL would cut the path short wherever it meets the system.
  if (!decoded || decoded->find('\0') != std::string::npos) return err(missing_header(header_name));
  // The bytes must arrive as a raw body, not JSON; Content receives them together with the body's
  // sealed_source.
  const auto* body = std::get_if<runtime::RawBody>(&call.body);
  if (body == nullptr) return err(std::string(kBytesExpected));
  return std::pair{std::move(*decoded), Content(body->bytes(), body->sealed_source())};
}

}  // namespace pagewren
