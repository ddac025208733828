/*
 * Keeps the shell's state in HostState: one label-and-record pair per window, stored in a vector
 * and searched linearly, together with the quit and recent fields, all behind a single mutex.
 * Host::Locked pairs that mutex with a per-thread hold count and ends the process if an exception
 * unwinds through a hold. frontend_ready and set_dirty create a record when the label has none.
 * Document-window numbers come from a process-wide atomic counter.
 */
#include "host/host.h"

#include <algorithm>
#include <exception>

#include "base/fatal.h"

namespace pagewren {

namespace {

constexpr std::string_view kLockFailed = "Host 잠금 실패";
thread_local int host_lock_depth = 0;
std::atomic<std::uint32_t> document_window_counter{1};

}  // namespace

WindowState& HostState::window_state_mut(std::string_view label) {
  // Record pointers and references point into the vector, so any later append can invalidate them;
  // hold them only until the next record may be created.
  if (WindowState* found = find_window(label)) return *found;
  windows.emplace_back(std::string(label), WindowState{});
  WindowState* inserted = find_window(label);
  if (inserted == nullptr) fatal("방금 넣었다");
  return *inserted;
}

WindowState* HostState::find_window(std::string_view label) {
  for (auto& [name, state] : windows) {
    if (name == label) return &state;
  }
  return nullptr;
}

const WindowState* HostState::find_window(std::string_view label) const {
  return const_cast<HostState*>(this)->find_window(label);
}

void HostState::remove_window(std::string_view label) {
  // Every pair with the label is removed, duplicates included.
  std::erase_if(windows, [&](const auto& pair) { return pair.first == label; });
}

std::optional<std::string> HostState::holder_of(const std::filesystem::path& canonical) const {
  // The first match in vector order is returned, which is the oldest record.
  for (const auto& [label, window] : windows) {
    if (window.allowed.contains(canonical)) return label;
  }
  return std::nullopt;
}

bool GrantedPaths::insert(const std::filesystem::path& path) {
  // A path granted twice keeps its first position, and the false return tells the caller nothing
  // was added.
  if (contains(path)) return false;
  paths_.push_back(path);
  return true;
}

void GrantedPaths::erase(const std::filesystem::path& path) { std::erase(paths_, path); }

bool GrantedPaths::contains(const std::filesystem::path& path) const {
  return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
}

void WindowState::queue(std::string display) {
  // Queuing the same display path twice leaves only one entry.
  if (std::find(pending.begin(), pending.end(), display) == pending.end()) {
    pending.push_back(std::move(display));
  }
}

Host::Host(std::shared_ptr<FileDialogs> dialogs, Clock clock)
    : dialogs_(std::move(dialogs)), clock_(std::move(clock)) {}

Host::Locked::Locked(Host& host)
    : host_(host), guard_(host.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {
  ++host_lock_depth;
}

Host::Locked::~Locked() {
  --host_lock_depth;
  // An exception leaving a hold would leave the state half-changed: the lock
  // counts as poisoned and nothing may go on with it.
  if (std::uncaught_exceptions() > exceptions_at_entry_) fatal(kLockFailed);
}

bool Host::lock_held_by_this_thread() { return host_lock_depth > 0; }

std::vector<std::string> Host::frontend_ready(std::string_view label) {
  auto state = lock();
  WindowState& window = state->window_state_mut(label);
  // Ready is set and the queue handed over in one hold; the exchange leaves the pending list
  // empty.
  window.ready = true;
  return std::exchange(window.pending, {});
}

void Host::set_dirty(std::string_view label, bool dirty) {
  auto state = lock();
  state->window_state_mut(label).dirty = dirty;
  // Unsaved work reported after the window confirmed in a quit is work it was
  // not asked about: the quit asks it again before it ends.
  if (dirty) std::erase(state->quit_confirmed, label);
}

std::optional<std::string> Host::last_focused() {
  auto state = lock();
  return state->last_focused;
}

std::uint32_t next_document_window_number() {
  // Relaxed ordering still gives every caller a distinct number, starting at 1.
  return document_window_counter.fetch_add(1, std::memory_order_relaxed);
}

// For example, 3 gives "doc-3".
std::string document_window_label(std::uint32_t number) { return "doc-" + std::to_string(number); }

}  // namespace pagewren
