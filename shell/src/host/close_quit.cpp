#include "host/close_quit.h"

#include <algorithm>
#include <optional>

namespace pagewren {

namespace {

constexpr std::string_view kCloseRequestedEvent = "close-requested";
constexpr std::string_view kWindowPayload = "window";
constexpr std::string_view kQuitPayload = "quit";

bool is_ready_and_dirty(const WindowState* window) {
  return window != nullptr && window->ready && window->dirty;
}

void end_quit(HostState& state) {
  state.quit_pending.reset();
  state.quit_confirmed.clear();
}

bool contains(const std::vector<std::string>& labels, std::string_view label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// The window whose turn it is in a quit: focused when it exists, asked either way.
void ask_to_quit(runtime::App& app, const std::string& label) {
  if (app.has_window(label)) (void)app.set_focus(label);
  (void)app.emit_to(label, kCloseRequestedEvent, runtime::Json(kQuitPayload));
}

}  // namespace

std::vector<std::string> dirty_window_labels(const HostState& state) {
  std::vector<std::string> labels;
  for (const auto& [label, window] : state.windows) {
    if (is_ready_and_dirty(&window)) labels.push_back(label);
  }
  return labels;
}

bool intercept_close(runtime::App& app, std::string_view label) {
  bool held = false;
  {
    auto state = app.state<Host>().lock();
    held = is_ready_and_dirty(state->find_window(label));
    // A close that waits for the page supersedes any quit: a quit the user
    // cancelled must not close windows that later confirm their own close.
    if (held) end_quit(*state);
  }
  if (!held) return false;
  (void)app.emit_to(label, kCloseRequestedEvent, runtime::Json(kWindowPayload));
  return true;
}

void request_quit(runtime::App& app) {
  std::optional<std::string> first;
  {
    auto state = app.state<Host>().lock();
    std::vector<std::string> dirty = dirty_window_labels(*state);
    end_quit(*state);
    if (!dirty.empty()) {
      first = dirty.front();
      state->quit_pending = std::move(dirty);
    }
  }
  if (!first) {
    app.exit(0);
    return;
  }
  ask_to_quit(app, *first);
}

QuitStep Host::quit_step(std::string_view label) {
  auto state = lock();
  if (!state->quit_pending) return {};
  std::vector<std::string>& pending = *state->quit_pending;
  std::erase(pending, label);
  if (!contains(state->quit_confirmed, label)) state->quit_confirmed.emplace_back(label);
  if (pending.empty()) {
    // Windows ready and dirty now that were not asked since they last
    // reported unsaved work are asked too.
    std::vector<std::string> latecomers = dirty_window_labels(*state);
    std::erase_if(latecomers, [&](const std::string& l) { return contains(state->quit_confirmed, l); });
    if (latecomers.empty()) {
      end_quit(*state);
      return {QuitStepKind::Done, {}};
    }
    pending = std::move(latecomers);
  }
  return {QuitStepKind::Next, pending.front()};
}

void confirm_close(runtime::App& app, Host& host, std::string_view label) {
  const QuitStep step = host.quit_step(label);
  switch (step.kind) {
    case QuitStepKind::NotQuitting: {
      {
        auto state = host.lock();
        if (WindowState* window = state->find_window(label)) window->dirty = false;
      }
      (void)app.close(label);
      break;
    }
    case QuitStepKind::Next:
      ask_to_quit(app, step.next_label);
      break;
    case QuitStepKind::Done:
      app.exit(0);
      break;
  }
}

void repair_quit_list(HostState& state, std::string_view label) {
  std::erase(state.quit_confirmed, label);
  if (!state.quit_pending) return;
  std::erase(*state.quit_pending, label);
  if (state.quit_pending->empty()) end_quit(state);
}

}  // namespace pagewren
