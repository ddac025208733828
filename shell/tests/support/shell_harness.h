#pragma once
// The shell wired on the mock runtime as start-up wires it, with scripted
// file dialogs and helpers for the page's side of the bridge.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/file_dialogs.h"
#include "host/host.h"
#include "runtime/mock/mock_runtime.h"

namespace pagewren::testing {

// Dialogs that answer from a script and record every call.
class ScriptedDialogs final : public FileDialogs {
 public:
  struct Call {
    bool save = false;
    std::optional<std::filesystem::path> start_folder;
    std::string file_name;  // save only
    std::string extension;  // save only
    std::string label;
    bool lock_held = false;  // the Host lock was held by the asking thread
  };
  using Handler = std::function<std::optional<std::filesystem::path>(const Call&)>;

  // Answers in order; none once the queue is empty.
  void queue(std::optional<std::filesystem::path> answer);
  // Answers every call instead of the queue (it may block or close windows).
  void set_handler(Handler handler);

  std::vector<Call> calls() const;

  std::optional<std::filesystem::path> pick_open(std::optional<std::filesystem::path> start_folder,
                                                 std::string_view window_label) override;
  std::optional<std::filesystem::path> pick_save(std::optional<std::filesystem::path> start_folder,
                                                 std::string_view file_name,
                                                 std::string_view extension,
                                                 std::string_view window_label) override;

 private:
  std::optional<std::filesystem::path> answer(Call call);

  mutable std::mutex mutex_;
  std::deque<std::optional<std::filesystem::path>> answers_;
  Handler handler_;
  std::vector<Call> calls_;
};

class ShellHarness {
 public:
  // The application context of the program, the window "main" created, a
  // clock that counts up from 1000.
  ShellHarness();
  ~ShellHarness();

  runtime::mock::MockApp& app() { return *app_; }
  Host& host() { return *host_; }
  ScriptedDialogs& dialogs() { return *dialogs_; }
  void advance_clock(std::uint64_t millis);

  // The page's calls.
  runtime::Reply invoke(std::string command, runtime::InvokeBody body = runtime::Json::object(),
                        std::string label = "main", runtime::Headers headers = {});
  std::vector<std::string> frontend_ready(const std::string& label);
  void set_dirty(const std::string& label, bool dirty);
  // A window created as the shell creates document windows.
  void open_blank_window(const std::string& label);

  // Records.
  std::vector<runtime::mock::SentEvent> events(std::string_view name) const;
  std::vector<std::string> record_labels();
  std::optional<WindowState> record(std::string_view label);
  std::optional<std::vector<std::string>> quit_pending();
  std::vector<RecentEntry> recent();

 private:
  std::shared_ptr<ScriptedDialogs> dialogs_;
  std::shared_ptr<std::atomic<std::uint64_t>> clock_;
  std::shared_ptr<Host> host_;
  std::unique_ptr<runtime::mock::MockApp> app_;
};

// The label the next document window will get; takes that number from the
// counter, so the window created next gets the one after it.
std::string label_after_next();

// Reply accessors: none when the reply is of another kind.
std::optional<runtime::Json> json_reply(const runtime::Reply& reply);
std::optional<std::string> rejection(const runtime::Reply& reply);
std::optional<runtime::Bytes> bytes_reply(const runtime::Reply& reply);

// The text's bytes as a raw request body.
runtime::RawBody raw_of(std::string_view text);

// A file of the size that takes no disk space.
std::filesystem::path sparse_file(const std::filesystem::path& path, std::uint64_t size);

}  // namespace pagewren::testing
