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

// `Host::locate_document`, but a holder whose window is gone is no holder: its
// stale record is dropped and the search goes on with the records after it.
Result<LocatedDocument, DocumentPathError> locate_in_live_window(runtime::App& app,
                                                                 const fs::path& path) {
  Host& host = app.state<Host>();
  for (;;) {
    auto located = host.locate_document(path);
    if (!located || !located->holder_label) return located;
    const std::string& holder = *located->holder_label;
    if (app.has_window(holder)) return located;
    auto state = host.lock();
    forget_window(*state, holder);
  }
}

void bring_forward(runtime::App& app, std::string_view label) {
  (void)app.unminimize(label);
  (void)app.set_focus(label);
}

}  // namespace

void route_external_open(runtime::App& app, const fs::path& path) {
  auto located = locate_in_live_window(app, path);
  if (!located) return;
  if (located->holder_label) {
    bring_forward(app, *located->holder_label);
    return;
  }
  // A main window that was closed cannot take the document: its record would
  // hold it with nobody to show it.
  bool main_untouched = app.has_window(kMainLabel);
  if (main_untouched) {
    auto state = app.state<Host>().lock();
    main_untouched = is_untouched(state->find_window(kMainLabel));
  }
  if (main_untouched && deliver_open(app, kMainLabel, path)) return;
  open_in_window(app, path);
}

void open_in_window(runtime::App& app, const fs::path& path) {
  auto located = locate_in_live_window(app, path);
  if (!located) return;
  if (located->holder_label) {
    bring_forward(app, *located->holder_label);
    return;
  }
  const std::string label = document_window_label(next_document_window_number());
  if (!create_document_window(app, label)) return;
  (void)deliver_open(app, label, path);
}

bool deliver_open(runtime::App& app, std::string_view label, const fs::path& path) {
  require_unlocked("deliver_open");
  auto canonical = validate_document_path(path);
  if (!canonical) return false;
  const std::string display = display_path(*canonical);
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

  bool send = false;
  {
    auto state = host.lock();
    WindowState& window = state->window_state_mut(label);
    // The record may have been removed and made anew between the two holds;
    // the page must still be allowed to read what it is handed.
    if (!window.allowed.contains(*canonical)) {
      window.allowed.insert(*canonical);
      window.dir = folder;
    }
    if (window.ready) {
      send = true;
    } else {
      window.pending.push_back(display);
    }
  }
  if (send) (void)app.emit_to(label, kOpenFileEvent, runtime::Json(display));
  return true;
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
      auto state = app.state<Host>().lock();
      forget_window(*state, label);
      break;
    }
    case Kind::FilesDropped:
      for (const auto& path : event.paths) open_in_window(app, path);
      break;
    default:
      break;
  }
}

}  // namespace pagewren
