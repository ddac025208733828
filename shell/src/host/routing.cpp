#include "host/routing.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "host/close_quit.h"
#include "host/host.h"
#include "host/unlocked.h"
#include "paths/paths.h"
#include "recent/recent_store.h"

namespace pagewren {

namespace {

constexpr std::string_view kMainLabel = "main";
constexpr std::string_view kOpenFileEvent = "open-file";
constexpr std::string_view kDocumentWindowTitle = "Pagewren";
// A page that crashes again this soon after its last crash counts as looping;
// after this many reloads in a loop its window closes.
constexpr std::uint64_t kQuickCrashMillis = 30'000;
constexpr int kReloadsInACrashLoop = 3;

// No record, or one that was never made ready and holds no document.
bool is_untouched(const WindowState* main) {
  return main == nullptr || (!main->ready && main->pending.empty() && main->allowed.empty());
}

// Everything the shell keeps about a window that no longer exists.
void forget_window(HostState& state, std::string_view label) {
  state.remove_window(label);
  if (state.last_focused == label) state.last_focused.reset();
  repair_quit_list(state, label);
}

void bring_forward(runtime::App& app, std::string_view label) {
  (void)app.unminimize(label);
  (void)app.set_focus(label);
}

enum class Destination { Holder, Main, NewWindow };

struct Placement {
  Destination destination;
  std::string label;
  bool window_pending = false;  // Holder: its window is still being created
};

// Finding the holder and choosing the window for a document that has none
// happen in one hold of the lock, and the chosen window holds the document
// from that moment: however many opens of one document race, one window
// gets it and the others find it as the holder.
Placement place_document(Host& host, const fs::path& canonical, bool main_may_take) {
  auto state = host.lock();
  if (auto holder = state->holder_of(canonical)) {
    return {Destination::Holder, *holder, state->find_window(*holder)->opening};
  }
  if (main_may_take && is_untouched(state->find_window(kMainLabel))) {
    state->window_state_mut(kMainLabel).allowed.insert(canonical);
    return {Destination::Main, std::string(kMainLabel)};
  }
  std::string label = document_window_label(next_document_window_number());
  WindowState& window = state->window_state_mut(label);
  window.opening = true;
  window.allowed.insert(canonical);
  return {Destination::NewWindow, std::move(label)};
}

// The holder is handed the document again, as it would be a new one: sent
// when its page is ready, otherwise queued once. Its page shows the copy it
// has, or reads the document anew when it no longer shows it.
void hand_to_holder(runtime::App& app, std::string_view label, const fs::path& canonical) {
  std::string display = display_path(canonical);
  bool send = false;
  {
    auto state = app.state<Host>().lock();
    WindowState* window = state->find_window(label);
    if (window == nullptr || !window->allowed.contains(canonical)) return;
    if (window->ready) {
      send = true;
    } else {
      window->queue(display);
    }
  }
  if (send) (void)app.emit_to(label, kOpenFileEvent, runtime::Json(display));
}

void open_in_new_window(runtime::App& app, const std::string& label, const fs::path& path) {
  Host& host = app.state<Host>();
  if (!create_document_window(app, label)) {
    auto state = host.lock();
    state->remove_window(label);
    return;
  }
  {
    auto state = host.lock();
    if (WindowState* window = state->find_window(label)) window->opening = false;
  }
  (void)deliver_open(app, label, path);
}

void open_document(runtime::App& app, const fs::path& path, bool may_use_main) {
  require_unlocked("open_document");
  const auto canonical = validate_document_path(path);
  if (!canonical) return;
  Host& host = app.state<Host>();
  // A main window that was closed cannot take the document: its record would
  // hold it with nobody to show it.
  const bool main_may_take = may_use_main && app.has_window(kMainLabel);
  for (;;) {
    const Placement placement = place_document(host, *canonical, main_may_take);
    switch (placement.destination) {
      case Destination::Holder:
        if (!placement.window_pending && !app.has_window(placement.label)) {
          // A record left by a window that is gone is no holder.
          auto state = host.lock();
          forget_window(*state, placement.label);
          continue;
        }
        bring_forward(app, placement.label);
        hand_to_holder(app, placement.label, *canonical);
        return;
      case Destination::Main:
        if (!deliver_open(app, kMainLabel, path)) {
          // No longer a document: "main" stays untouched.
          auto state = host.lock();
          if (WindowState* main = state->find_window(kMainLabel)) main->allowed.erase(*canonical);
        }
        return;
      case Destination::NewWindow:
        open_in_new_window(app, placement.label, path);
        return;
    }
  }
}

namespace text {
constexpr std::string_view kPageStoppedTitle = "페이지가 멈췄어요";
constexpr std::string_view kWindowClosedTitle = "창을 닫았어요";
constexpr std::string_view kQuoteOpen = "“";
constexpr std::string_view kReloadedFromFile = "” 창의 페이지가 멈춰서 저장된 파일에서 다시 불러왔어요.";
constexpr std::string_view kReloaded = "” 창의 페이지가 멈춰서 다시 불러왔어요.";
constexpr std::string_view kKeptCrashing = "” 창의 페이지가 계속 멈춰서 창을 닫았어요.";
constexpr std::string_view kClosedUnsaved = "” 창의 페이지가 멈춰서 저장하지 않고 창을 닫았어요.";
constexpr std::string_view kUnsavedLost = "저장하지 않은 내용은 사라졌어요.";
constexpr std::string_view kOpenAgain = "저장된 문서는 다시 열 수 있어요.";
constexpr std::string_view kUnderstood = "확인";
}  // namespace text

// What a crash found of the window's record.
struct Crash {
  bool looping = false;        // one quick crash too many: no reload
  bool had_unsaved = false;    // the page had reported unsaved work
  bool held_documents = false;  // it had been granted documents from disk
};

// The page died with its web process; what it showed is gone, what is on
// disk is not. The record waits for the reloaded page again, with every
// document it held queued in the order it was granted.
Crash note_crash(Host& host, std::string_view label) {
  const std::uint64_t now = host.now();
  auto state = host.lock();
  WindowState& window = state->window_state_mut(label);
  const bool quick = window.quick_crashes > 0 && now - window.last_crash_at < kQuickCrashMillis;
  window.quick_crashes = quick ? window.quick_crashes + 1 : 1;
  window.last_crash_at = now;
  const Crash crash{window.quick_crashes > kReloadsInACrashLoop, window.ready && window.dirty,
                    !window.allowed.empty()};
  window.ready = false;
  window.dirty = false;
  window.pending.clear();
  for (const fs::path& canonical : window.allowed) window.queue(display_path(canonical));
  return crash;
}

// What the user is told: the window's title, what became of it, and what
// was lost and what can be had again.
runtime::Notice crash_notice(runtime::App& app, std::string_view label, const Crash& crash,
                             std::optional<std::string> parent, std::string_view what) {
  const std::string title = app.window_title(label).value_or(std::string(label));
  std::string detail = crash.had_unsaved ? std::string(text::kUnsavedLost) : std::string();
  if (!parent && crash.held_documents) {
    if (!detail.empty()) detail += ' ';
    detail += text::kOpenAgain;
  }
  const bool closed = !parent;
  return {
      .parent_label = std::move(parent),
      .title = std::string(closed ? text::kWindowClosedTitle : text::kPageStoppedTitle),
      .message = std::string(text::kQuoteOpen) + title + std::string(what),
      .detail = std::move(detail),
      .button = std::string(text::kUnderstood),
  };
}

// A page that keeps crashing is not reloaded again, and a page whose own
// close waited has nothing left to save: either way the window closes and
// stops holding its documents at once, so that they open afresh.
void close_after_crash(runtime::App& app, std::string_view label, runtime::WindowEvent& event,
                       std::optional<runtime::Notice> notice) {
  event.prevent_reload();
  {
    auto state = app.state<Host>().lock();
    forget_window(*state, label);
  }
  open_what_waited_for_the_quit(app);
  if (notice) app.tell(*notice);
  (void)app.close(label);
}

void recover_crashed_page(runtime::App& app, std::string_view label, runtime::WindowEvent& event) {
  const Crash crash = note_crash(app.state<Host>(), label);
  const CloseAfterCrash waited = settle_close_after_crash(app, label);
  if (waited == CloseAfterCrash::Exiting) return;
  if (crash.looping) {
    // The user is told why the window goes, whatever it held.
    return close_after_crash(app, label, event, crash_notice(app, label, crash, {}, text::kKeptCrashing));
  }
  if (waited == CloseAfterCrash::CloseWindow) {
    std::optional<runtime::Notice> notice;
    if (crash.had_unsaved) notice = crash_notice(app, label, crash, {}, text::kClosedUnsaved);
    return close_after_crash(app, label, event, std::move(notice));
  }
  if (crash.had_unsaved) {
    app.tell(crash_notice(app, label, crash, std::string(label),
                          crash.held_documents ? text::kReloadedFromFile : text::kReloaded));
  }
}

}  // namespace

void route_external_open(runtime::App& app, const fs::path& path) { open_document(app, path, true); }

void open_in_window(runtime::App& app, const fs::path& path) { open_document(app, path, false); }

bool deliver_open(runtime::App& app, std::string_view label, const fs::path& path) {
  require_unlocked("deliver_open");
  auto canonical = validate_document_path(path);
  if (!canonical) return false;
  std::string display = display_path(*canonical);
  const fs::path folder = canonical->parent_path();
  Host& host = app.state<Host>();
  RecentEntry entry{display, file_name_text(*canonical), host.now()};

  {
    auto state = host.lock();
    WindowState& window = state->window_state_mut(label);
    window.dir = folder;
    window.allowed.insert(*canonical);
    state->recent.add(std::move(entry));
  }
  host.recent_changed();
  host.document_used(*canonical);

  bool send = false;
  {
    auto state = host.lock();
    WindowState& window = state->window_state_mut(label);
    // The record may have been removed and made anew between the two holds;
    // the page must still be allowed to read what it is handed.
    if (window.allowed.insert(*canonical)) window.dir = folder;
    if (window.ready) {
      send = true;
    } else {
      window.queue(display);
    }
  }
  if (send) (void)app.emit_to(label, kOpenFileEvent, runtime::Json(display));
  return true;
}

void bring_last_focused_forward(runtime::App& app) {
  require_unlocked("bring_last_focused_forward");
  std::vector<std::string> candidates;
  {
    auto state = app.state<Host>().lock();
    if (state->last_focused) candidates.push_back(*state->last_focused);
    for (auto it = state->windows.rbegin(); it != state->windows.rend(); ++it) {
      candidates.push_back(it->first);
    }
  }
  candidates.emplace_back(kMainLabel);
  for (const std::string& label : candidates) {
    if (!app.has_window(label)) continue;
    bring_forward(app, label);
    return;
  }
}

runtime::WindowDefinition document_window_definition(std::string label) {
  runtime::WindowDefinition definition;
  definition.label = std::move(label);
  definition.page = "index.html";
  definition.title = std::string(kDocumentWindowTitle);
  definition.width = 1280;
  definition.height = 860;
  definition.min_width = 960;
  definition.min_height = 640;
  definition.resizable = true;
  definition.centered = true;
  return definition;
}

Status create_document_window(runtime::App& app, std::string_view label) {
  require_unlocked("create_document_window");
  return app.create_window(document_window_definition(std::string(label)));
}

void handle_window_event(runtime::App& app, std::string_view label, runtime::WindowEvent& event) {
  using Kind = runtime::WindowEventKind;
  switch (event.kind) {
    case Kind::FocusGained: {
      auto state = app.state<Host>().lock();
      state->last_focused = std::string(label);
      break;
    }
    case Kind::CloseRequested:
      if (intercept_close(app, label)) event.prevent_close();
      break;
    case Kind::Destroyed: {
      {
        auto state = app.state<Host>().lock();
        forget_window(*state, label);
      }
      open_what_waited_for_the_quit(app);
      break;
    }
    case Kind::FilesDropped:
      for (const auto& path : event.paths) open_in_window(app, path);
      break;
    case Kind::PageCrashed:
      recover_crashed_page(app, label, event);
      break;
    default:
      break;
  }
}

}  // namespace pagewren
