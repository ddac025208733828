#include "host/close_quit.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "host/routing.h"

namespace pagewren {

namespace {

constexpr std::string_view kCloseRequestedEvent = "close-requested";
constexpr std::string_view kWindowPayload = "window";
constexpr std::string_view kQuitPayload = "quit";

// How long a page may take to answer a close request before the shell looks
// whether it still runs at all.
constexpr std::chrono::seconds kCloseAnswerWait{5};
// A page whose main thread cannot run a trivial script within this time is
// hung (WebKit's own measure of an unresponsive web process).
constexpr std::chrono::seconds kLivenessLimit{3};
// How long a close or a quit waits to learn what a page reported before it;
// a page that takes longer is taken as it last reported.
constexpr std::chrono::seconds kSyncLimit{2};

namespace text {
constexpr std::string_view kHungTitle = "창이 응답하지 않아요";
constexpr std::string_view kHungMessageOpen = "“";
constexpr std::string_view kHungMessageClose = "” 창이 응답하지 않아요.";
constexpr std::string_view kHungDetail =
    "창의 페이지가 닫기 요청에 답하지 않아요. 저장하지 않고 닫으면 저장하지 않은 내용은 사라져요.";
constexpr std::string_view kCloseWithoutSaving = "저장하지 않고 닫기";
constexpr std::string_view kKeepWaiting = "기다리기";
}  // namespace text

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

// The opens that waited for the quit are refused: the program ends, and a
// launch then starts the program anew.
void end_application(runtime::App& app) {
  std::vector<OpenAfterQuit> refused;
  {
    auto state = app.state<Host>().lock();
    refused = std::exchange(state->opens_after_quit, {});
  }
  for (OpenAfterQuit& open : refused) {
    if (open.answer) open.answer(false);
  }
  app.exit(0);
}

void check_close_answer(runtime::App& app, const std::string& label, std::uint64_t request);

// Sends "close-requested" and looks again once the page had time to answer.
void ask_page_to_close(runtime::App& app, const std::string& label, std::string_view payload) {
  std::uint64_t request = 0;
  {
    auto state = app.state<Host>().lock();
    if (WindowState* window = state->find_window(label)) {
      request = ++state->close_requests_sent;
      window->close_request = request;
    }
  }
  (void)app.emit_to(label, kCloseRequestedEvent, runtime::Json(payload));
  if (request == 0) return;
  app.run_after(kCloseAnswerWait, [&app, label, request] { check_close_answer(app, label, request); });
}

// The window whose turn it is in a quit: focused when it exists, asked either way.
void ask_to_quit(runtime::App& app, const std::string& label) {
  if (app.has_window(label)) (void)app.set_focus(label);
  ask_page_to_close(app, label, kQuitPayload);
}

// The question about a page that did not answer goes once the page runs
// again: its own answer wins.
void withdraw_hung_question(runtime::App& app, std::string_view label) {
  std::uint64_t question = 0;
  {
    auto state = app.state<Host>().lock();
    WindowState* window = state->find_window(label);
    if (window == nullptr || !window->asked_if_hung || window->hung_question == 0) return;
    question = std::exchange(window->hung_question, 0);
    window->asked_if_hung = false;
  }
  app.withdraw(question);
}

// The page answered (confirm_close): no close request of it is outstanding.
void note_close_answered(runtime::App& app, Host& host, std::string_view label) {
  {
    auto state = host.lock();
    if (WindowState* window = state->find_window(label)) window->close_request = 0;
  }
  withdraw_hung_question(app, label);
}

bool still_unanswered(Host& host, std::string_view label, std::uint64_t request) {
  auto state = host.lock();
  const WindowState* window = state->find_window(label);
  return window != nullptr && window->close_request == request && !window->asked_if_hung;
}

runtime::Question hung_page_question(runtime::App& app, const std::string& label) {
  const std::string title = app.window_title(label).value_or(label);
  return {
      .parent_label = label,
      .title = std::string(text::kHungTitle),
      .message = std::string(text::kHungMessageOpen) + title + std::string(text::kHungMessageClose),
      .detail = std::string(text::kHungDetail),
      .accept = std::string(text::kCloseWithoutSaving),
      .decline = std::string(text::kKeepWaiting),
  };
}

// As if the page had confirmed, with its web process ended and its window
// closed; a running quit goes on with the next window.
void close_without_saving(runtime::App& app, const std::string& label) {
  (void)app.end_page(label);
  Host& host = app.state<Host>();
  const QuitStep step = host.quit_step(label);
  {
    auto state = host.lock();
    if (WindowState* window = state->find_window(label)) {
      window->dirty = false;
      window->close_request = 0;
      window->close_passes = true;
    }
  }
  if (step.kind == QuitStepKind::Done) {
    end_application(app);
    return;
  }
  (void)app.close(label);
  if (step.kind == QuitStepKind::Next) ask_to_quit(app, step.next_label);
}

void on_hung_page_answer(runtime::App& app, const std::string& label, bool close) {
  bool unanswered = false;
  {
    auto state = app.state<Host>().lock();
    WindowState* window = state->find_window(label);
    if (window == nullptr) return;
    window->asked_if_hung = false;
    window->hung_question = 0;
    unanswered = window->close_request != 0;
  }
  // Keep waiting, or the page answered while the user was asked.
  if (!close || !unanswered) return;
  close_without_saving(app, label);
}

void ask_whether_to_close_hung(runtime::App& app, const std::string& label, std::uint64_t request) {
  Host& host = app.state<Host>();
  if (!still_unanswered(host, label, request)) return;
  {
    auto state = host.lock();
    if (WindowState* window = state->find_window(label)) window->asked_if_hung = true;
  }
  const runtime::QuestionId question = app.ask(
      hung_page_question(app, label), [&app, label](bool close) { on_hung_page_answer(app, label, close); });
  auto state = host.lock();
  WindowState* window = state->find_window(label);
  if (window != nullptr && window->asked_if_hung) window->hung_question = question;
}

// A page that answered, or that still runs (it may be asking its user), is
// left alone; only a page whose main thread no longer runs makes the shell
// ask the user itself, until the page runs again.
void check_close_answer(runtime::App& app, const std::string& label, std::uint64_t request) {
  if (!still_unanswered(app.state<Host>(), label, request)) return;
  app.ping_page(label, kLivenessLimit, [&app, label, request](runtime::PageAnswer answer) {
    if (answer == runtime::PageAnswer::Late) ask_whether_to_close_hung(app, label, request);
    if (answer == runtime::PageAnswer::Answered) withdraw_hung_question(app, label);
  });
}

// What a close does once the shell knows what the page reported before it:
// true when it goes through; a dirty window is held back and its page asked.
bool settle_close(runtime::App& app, const std::string& label) {
  bool dirty = false;
  {
    auto state = app.state<Host>().lock();
    WindowState* window = state->find_window(label);
    if (window == nullptr) return true;
    window->close_syncing = false;
    dirty = window->ready && window->dirty;
    if (dirty) end_quit(*state);
  }
  if (dirty) ask_page_to_close(app, label, kWindowPayload);
  return !dirty;
}

// The shell's own close, once the page reported nothing unsaved.
void close_settled(runtime::App& app, const std::string& label) {
  {
    auto state = app.state<Host>().lock();
    WindowState* window = state->find_window(label);
    if (window == nullptr) return;
    window->close_passes = true;
  }
  (void)app.close(label);
}

// Holds a close of a ready window back until every change its page reported
// before it has arrived. True when the close is held back.
bool hold_close_for_sync(runtime::App& app, const std::string& label) {
  struct Call {
    bool returned = false;
    std::optional<bool> passes;  // decided before the call returned
  };
  auto call = std::make_shared<Call>();
  app.sync_with_page(label, kSyncLimit, [&app, label, call](bool) {
    const bool passes = settle_close(app, label);
    if (!call->returned) {
      call->passes = passes;
    } else if (passes) {
      close_settled(app, label);
    }
  });
  call->returned = true;
  return !call->passes.value_or(false);
}

void start_quit(runtime::App& app, std::uint64_t quit) {
  std::optional<std::string> first;
  {
    auto state = app.state<Host>().lock();
    if (state->quit_requests != quit) return;  // a later quit request took over
    state->quit_syncing = false;
    std::vector<std::string> dirty = dirty_window_labels(*state);
    end_quit(*state);
    if (!dirty.empty()) {
      first = dirty.front();
      state->quit_pending = std::move(dirty);
    }
  }
  if (!first) {
    end_application(app);
    return;
  }
  ask_to_quit(app, *first);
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
  enum class Next { Pass, Hold, AskPage, Sync } next = Next::Pass;
  {
    auto state = app.state<Host>().lock();
    WindowState* window = state->find_window(label);
    if (window == nullptr || !window->ready || window->close_passes) {
      next = Next::Pass;
    } else if (window->dirty) {
      next = Next::AskPage;
      // A close that waits for the page supersedes any quit: a quit the user
      // cancelled must not close windows that later confirm their own close.
      end_quit(*state);
    } else if (window->close_syncing) {
      next = Next::Hold;
    } else {
      next = Next::Sync;
      window->close_syncing = true;
    }
  }
  switch (next) {
    case Next::Pass:
      return false;
    case Next::Hold:
      return true;
    case Next::AskPage:
      ask_page_to_close(app, std::string(label), kWindowPayload);
      open_what_waited_for_the_quit(app);
      return true;
    case Next::Sync:
      return hold_close_for_sync(app, std::string(label));
  }
  return false;
}

// The windows that the shell takes as clean are asked first what their pages
// reported before the quit; then the quit works through the dirty ones.
void request_quit(runtime::App& app) {
  std::vector<std::string> clean;
  std::uint64_t quit = 0;
  {
    auto state = app.state<Host>().lock();
    quit = ++state->quit_requests;
    state->quit_syncing = true;
    for (const auto& [label, window] : state->windows) {
      if (window.ready && !window.dirty) clean.push_back(label);
    }
  }
  if (clean.empty()) return start_quit(app, quit);
  auto left = std::make_shared<std::size_t>(clean.size());
  for (const std::string& label : clean) {
    app.sync_with_page(label, kSyncLimit, [&app, quit, left](bool) {
      if (--*left == 0) start_quit(app, quit);
    });
  }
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

void confirm_close(runtime::App& app, Host& host, std::string_view label, bool confirmed) {
  note_close_answered(app, host, label);
  if (!confirmed) {
    // The window stays, so the quit that asked it cannot end the program.
    {
      auto state = host.lock();
      if (state->quit_pending && contains(*state->quit_pending, label)) end_quit(*state);
    }
    open_what_waited_for_the_quit(app);
    return;
  }
  const QuitStep step = host.quit_step(label);
  switch (step.kind) {
    case QuitStepKind::NotQuitting: {
      {
        auto state = host.lock();
        if (WindowState* window = state->find_window(label)) {
          window->dirty = false;
          window->close_passes = true;
        }
      }
      (void)app.close(label);
      break;
    }
    case QuitStepKind::Next:
      ask_to_quit(app, step.next_label);
      break;
    case QuitStepKind::Done:
      end_application(app);
      break;
  }
}

void repair_quit_list(HostState& state, std::string_view label) {
  std::erase(state.quit_confirmed, label);
  if (!state.quit_pending) return;
  std::erase(*state.quit_pending, label);
  if (state.quit_pending->empty()) end_quit(state);
}

namespace {

// Whether a quit is under way, from its first sync to its last answer.
bool quit_running(const HostState& state) { return state.quit_pending || state.quit_syncing; }

void open_now(runtime::App& app, OpenAfterQuit& open) {
  for (const auto& path : open.paths) route_external_open(app, path);
  if (open.answer) open.answer(true);
}

}  // namespace

void open_from_outside(runtime::App& app, std::vector<std::filesystem::path> paths,
                       std::function<void(bool taken)> answer) {
  OpenAfterQuit open{std::move(paths), std::move(answer)};
  {
    auto state = app.state<Host>().lock();
    if (quit_running(*state)) {
      state->opens_after_quit.push_back(std::move(open));
      return;
    }
  }
  open_now(app, open);
}

void open_what_waited_for_the_quit(runtime::App& app) {
  std::vector<OpenAfterQuit> waited;
  {
    auto state = app.state<Host>().lock();
    if (quit_running(*state)) return;
    waited = std::exchange(state->opens_after_quit, {});
  }
  for (OpenAfterQuit& open : waited) open_now(app, open);
}

CloseAfterCrash settle_close_after_crash(runtime::App& app, std::string_view label) {
  Host& host = app.state<Host>();
  bool asked_in_quit = false;
  {
    auto state = host.lock();
    WindowState* window = state->find_window(label);
    const bool close_waited = window != nullptr && window->close_request != 0;
    if (window != nullptr) window->close_request = 0;
    if (!state->quit_pending || !contains(*state->quit_pending, label)) {
      return close_waited ? CloseAfterCrash::CloseWindow : CloseAfterCrash::NoneWaited;
    }
    asked_in_quit = state->quit_pending->front() == label;
    // Not asked yet: the quit simply has one window fewer to ask.
    if (!asked_in_quit) std::erase(*state->quit_pending, label);
  }
  if (!asked_in_quit) return CloseAfterCrash::QuitGoesOn;
  const QuitStep step = host.quit_step(label);
  if (step.kind == QuitStepKind::Done) {
    end_application(app);
    return CloseAfterCrash::Exiting;
  }
  if (step.kind == QuitStepKind::Next) ask_to_quit(app, step.next_label);
  return CloseAfterCrash::QuitGoesOn;
}

}  // namespace pagewren
