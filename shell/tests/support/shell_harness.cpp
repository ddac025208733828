/*
 * Wires the shell on the mock runtime as start-up does, with scripted dialogs and a counting
 * clock, and gives tests the page's calls and copies of the Host's records. ScriptedDialogs
 * records each pick_open and pick_save call under its mutex. It answers from the handler when one
 * is set, and from the queued answers otherwise. ShellHarness builds the Host with those dialogs
 * and that clock, builds the app context from an empty asset table, and starts the MockApp. The
 * record accessors copy data out of the Host's state while its lock is held. The free helpers
 * unpack a reply by its kind.
 */
#include "support/shell_harness.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "assets/asset_table.h"
#include "context/app_context.h"
#include "host/routing.h"
#include "lib.h"

namespace pagewren::testing {

namespace fs = std::filesystem;
using runtime::Json;

// ---- dialogs -------------------------------------------------------------

void ScriptedDialogs::queue(std::optional<fs::path> answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

void ScriptedDialogs::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<ScriptedDialogs::Call> ScriptedDialogs::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::optional<fs::path> ScriptedDialogs::pick_open(std::optional<fs::path> start_folder,
                                                   std::string_view window_label) {
  // Records whether the asking thread held the Host lock, so tests can check that no dialog is
  // opened under it.
  return answer({false, std::move(start_folder), {}, {}, std::string(window_label),
                 Host::lock_held_by_this_thread()});
}

std::optional<fs::path> ScriptedDialogs::pick_save(std::optional<fs::path> start_folder,
                                                   std::string_view file_name,
                                                   std::string_view extension,
                                                   std::string_view window_label) {
  return answer({true, std::move(start_folder), std::string(file_name), std::string(extension),
                 std::string(window_label), Host::lock_held_by_this_thread()});
}

// Each call is recorded before it is answered, so it appears in calls() even while a handler is
// still blocking.
std::optional<fs::path> ScriptedDialogs::answer(Call call) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    if (!handler_) {
      // With no handler set, answers are used front first, and an empty queue answers with
      // nullopt.
      if (answers_.empty()) return std::nullopt;
      auto next = std::move(answers_.front());
      answers_.pop_front();
      return next;
    }
    handler = handler_;
  }
  // The handler is copied out and run after mutex_ is released, so a handler that blocks or uses
  // this object again cannot deadlock on it.
  return handler(call);
}

// ---- the wired shell -----------------------------------------------------

namespace {

const EmbeddedAssetTable& empty_assets() {
  // A function-local static is built once and lives until the program ends, so it outlives every
  // harness that passes it to build_app_context.
  static const EmbeddedAssetTable table({}, {}, {});
  return table;
}

}  // namespace

ShellHarness::ShellHarness()
    : dialogs_(std::make_shared<ScriptedDialogs>()),
      clock_(std::make_shared<std::atomic<std::uint64_t>>(1000)) {
  // Each read returns the current value and then adds one: the first read gives 1000 and the next
  // 1001. advance_clock adds on top of that. The lambda holds the shared_ptr, so the counter lives
  // as long as the Host keeps the function.
  host_ = std::make_shared<Host>(dialogs_, [clock = clock_] { return clock->fetch_add(1); });
  auto context = build_app_context(empty_assets());
  // When building the context fails, its error text becomes the exception's message.
  if (!context) throw std::runtime_error(context.error());
  app_ = std::make_unique<runtime::mock::MockApp>(configure_builder(runtime::Builder{}, host_),
                                                  std::move(*context));
  app_->start();
}

// Waits for the app's pending work before app_ and then host_ are destroyed.
ShellHarness::~ShellHarness() { app_->wait_idle(); }

void ShellHarness::advance_clock(std::uint64_t millis) { clock_->fetch_add(millis); }

runtime::Reply ShellHarness::invoke(std::string command, runtime::InvokeBody body, std::string label,
                                    runtime::Headers headers) {
  return app_->invoke(std::move(command), std::move(body), std::move(label), std::move(headers));
}

std::vector<std::string> ShellHarness::frontend_ready(const std::string& label) {
  // A reply of any kind other than JSON throws.
  auto reply = json_reply(invoke("frontend_ready", Json::object(), label));
  if (!reply) throw std::runtime_error("frontend_ready was not answered with JSON");
  return reply->get<std::vector<std::string>>();
}

void ShellHarness::set_dirty(const std::string& label, bool dirty) {
  auto reply = json_reply(invoke("set_dirty", Json{{"dirty", dirty}}, label));
  // Only checks that the reply is JSON; its value is not examined.
  if (!reply) throw std::runtime_error("set_dirty was refused");
}

void ShellHarness::open_blank_window(const std::string& label) {
  if (!create_document_window(*app_, label)) throw std::runtime_error("window not created");
}

// Copies every sent event whose name matches exactly, in the order sent_events gives them.
std::vector<runtime::mock::SentEvent> ShellHarness::events(std::string_view name) const {
  std::vector<runtime::mock::SentEvent> out;
  for (auto& event : app_->sent_events()) {
    if (event.event == name) out.push_back(event);
  }
  return out;
}

std::vector<std::string> ShellHarness::record_labels() {
  // The state stays locked until the guard goes out of scope at return.
  auto state = host_->lock();
  std::vector<std::string> labels;
  for (const auto& [label, record] : state->windows) labels.push_back(label);
  return labels;
}

std::optional<WindowState> ShellHarness::record(std::string_view label) {
  auto state = host_->lock();
  const WindowState* found = state->find_window(label);
  if (found == nullptr) return std::nullopt;
  // Returns a copy, so the caller holds no pointer into the state after the lock is released.
  return *found;
}

std::optional<std::vector<std::string>> ShellHarness::quit_pending() {
  auto state = host_->lock();
  return state->quit_pending;
}

std::vector<RecentEntry> ShellHarness::recent() { return host_->recent_list(); }

// ---- helpers -------------------------------------------------------------

std::string label_after_next() { return document_window_label(next_document_window_number() + 1); }

std::optional<Json> json_reply(const runtime::Reply& reply) {
  if (auto* json = std::get_if<runtime::JsonReply>(&reply)) return json->value;
  return std::nullopt;
}

std::optional<std::string> rejection(const runtime::Reply& reply) {
  auto* refused = std::get_if<runtime::Rejection>(&reply);
  // A rejection whose value is not a string also gives nullopt.
  if (refused == nullptr || !refused->value.is_string()) return std::nullopt;
  return refused->value.get<std::string>();
}

runtime::RawBody raw_of(std::string_view text) { return runtime::Bytes(text.begin(), text.end()); }

std::optional<runtime::Bytes> bytes_reply(const runtime::Reply& reply) {
  if (auto* bytes = std::get_if<runtime::BytesReply>(&reply)) return bytes->bytes;
  return std::nullopt;
}

// The stream, opened and closed in its own scope, creates or empties the file. truncate then
// extends it with a hole, so a size of 1 GiB gives a 1 GiB length without writing any data.
fs::path sparse_file(const fs::path& path, std::uint64_t size) {
  { std::ofstream create(path, std::ios::binary); }
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) throw std::runtime_error("truncate failed");
  return path;
}

}  // namespace pagewren::testing
