#pragma once
// The shell's one state object: a record per window label, the recent list,
// the last focused window and the quit list, behind the one lock.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/whole_file.h"
#include "dialogs/file_dialogs.h"
#include "paths/paths.h"
#include "recent/recent_store.h"

namespace pagewren {

namespace runtime {
class App;
}

// Canonical paths in the order they were first granted, each once.
class GrantedPaths {
 public:
  using value_type = std::filesystem::path;
  using const_iterator = std::vector<std::filesystem::path>::const_iterator;
  using iterator = const_iterator;

  // False when the path was granted already.
  bool insert(const std::filesystem::path& path);
  void erase(const std::filesystem::path& path);
  bool contains(const std::filesystem::path& path) const;
  bool empty() const { return paths_.empty(); }
  std::size_t size() const { return paths_.size(); }
  const_iterator begin() const { return paths_.begin(); }
  const_iterator end() const { return paths_.end(); }

 private:
  std::vector<std::filesystem::path> paths_;
};

struct WindowState {
  std::vector<std::string> pending;           // display paths waiting for the page
  std::optional<std::filesystem::path> dir;   // where the window's dialogs start
  GrantedPaths allowed;                       // canonical paths it may read and overwrite
  bool ready = false;                         // its page called frontend_ready
  bool dirty = false;                         // the page's last set_dirty
  // An open chose this label and is creating its window: a holder already,
  // though the window does not exist yet.
  bool opening = false;
  // The page's crashes that came quickly one after another, and the last one.
  int quick_crashes = 0;
  std::uint64_t last_crash_at = 0;
  std::uint64_t close_request = 0;            // the close request its page has not answered (0: none)
  bool asked_if_hung = false;                 // the user is asked whether to close it unanswered
  std::uint64_t hung_question = 0;            // that question, once shown (0: not yet)
  bool close_syncing = false;                 // a close waits to learn what the page reported
  bool close_passes = false;                  // the shell let its next close request through

  // Queues a display path for the page unless it already waits.
  void queue(std::string display);
};

// Documents from outside the program that arrived while a quit ran, and who
// waits to learn whether they were taken.
struct OpenAfterQuit {
  std::vector<std::filesystem::path> paths;
  std::function<void(bool taken)> answer;
};

// The fields guarded by the Host lock.
struct HostState {
  std::vector<std::pair<std::string, WindowState>> windows;  // in first-dealt order
  RecentStore recent;
  std::optional<std::string> last_focused;
  std::optional<std::vector<std::string>> quit_pending;
  // The windows that confirmed during the running quit and reported no unsaved
  // work since; empty while none runs.
  std::vector<std::string> quit_confirmed;
  std::uint64_t close_requests_sent = 0;  // tells one close request from the next
  std::uint64_t quit_requests = 0;        // tells one quit request from the next
  bool quit_syncing = false;              // a quit waits to learn what clean pages reported
  std::vector<OpenAfterQuit> opens_after_quit;  // wait for the running quit to end

  // The label's record, appended when missing.
  WindowState& window_state_mut(std::string_view label);
  // The label's record without creating one.
  WindowState* find_window(std::string_view label);
  const WindowState* find_window(std::string_view label) const;
  // Drops every record with the label.
  void remove_window(std::string_view label);
  // The label of the oldest record that grants the canonical path.
  std::optional<std::string> holder_of(const std::filesystem::path& canonical) const;
};

enum class QuitStepKind { NotQuitting, Next, Done };
struct QuitStep {
  QuitStepKind kind = QuitStepKind::NotQuitting;
  std::string next_label;  // Next only
};

// What a save-as or an open dialog ended with.
template <class T>
using Picked = Result<std::optional<T>>;  // a value, none (cancelled), or a sentence

// Whether the window with the label still exists; asked after a dialog, so
// nothing is recorded for a window that went away meanwhile. Empty: it does.
using WindowAlive = std::function<bool(std::string_view label)>;

// Told, outside the Host lock, what the recent list and the desktop's
// recently used files need to follow.
struct RecentObserver {
  std::function<void()> list_changed;
  // A document was opened or saved: its canonical path.
  std::function<void(const std::filesystem::path&)> document_used;
};

class Host {
 public:
  using Clock = std::function<std::uint64_t()>;

  Host(std::shared_ptr<FileDialogs> dialogs, Clock clock);

  // A held lock. Ends the process with "Host 잠금 실패" when an exception
  // leaves a scope that holds it (the lock would be left poisoned).
  class Locked {
   public:
    explicit Locked(Host& host);
    ~Locked();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    HostState* operator->() { return &host_.state_; }
    HostState& operator*() { return host_.state_; }

   private:
    Host& host_;
    std::unique_lock<std::mutex> guard_;
    int exceptions_at_entry_;
  };
  Locked lock() { return Locked(*this); }

  // True while the calling thread holds the Host lock (for assertions that
  // no file work happens under it).
  static bool lock_held_by_this_thread();

  FileDialogs& dialogs() const { return *dialogs_; }
  std::uint64_t now() const { return clock_(); }

  // Window records.
  std::vector<std::string> frontend_ready(std::string_view label);
  void set_dirty(std::string_view label, bool dirty);
  std::optional<std::string> last_focused();

  // The canonical document and the window that already holds it.
  Result<LocatedDocument, DocumentPathError> locate_document(const std::filesystem::path& path);

  // Close and quit.
  QuitStep quit_step(std::string_view label);

  // Reading and saving.
  Result<std::filesystem::path> check_allowed(std::string_view label,
                                              const std::filesystem::path& path,
                                              std::string_view refusal);
  // The granted document, opened and checked; its bytes are read by whoever
  // answers the page (read_whole, or the page's own side of the bridge).
  Result<WholeFile> read_file(std::string_view label, const std::filesystem::path& path);
  Status save_over(std::string_view label, const std::filesystem::path& path, Content content);
  Picked<std::string> save_as(std::string_view label, std::string_view suggested_name, Content content,
                              const WindowAlive& window_alive = {});
  // The chosen document's canonical path as text (its own bytes, so that a
  // name that is not UTF-8 still opens).
  Picked<std::string> pick_open_for_window(std::string_view label,
                                           const WindowAlive& window_alive = {});

  // The recent list.
  void set_recent_path(const std::filesystem::path& path);
  std::vector<RecentEntry> recent_list();
  void recent_remove(std::string_view key);
  void recent_clear();
  Result<std::string> resolve_recent(std::string_view key);
  // Set once, at start-up, before any command runs.
  void observe_recent(RecentObserver observer);
  // Call without the lock, after a change.
  void recent_changed() const;
  void document_used(const std::filesystem::path& canonical) const;

 private:
  std::shared_ptr<FileDialogs> dialogs_;
  Clock clock_;
  std::mutex mutex_;
  HostState state_;
  RecentObserver recent_observer_;
};

// The process-wide document-window counter: doc-1, doc-2, ...
std::uint32_t next_document_window_number();
std::string document_window_label(std::uint32_t number);

}  // namespace pagewren
