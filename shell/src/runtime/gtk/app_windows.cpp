// Windows of the desktop app: creation, the window requests, lookups and
// the window events.
#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "runtime/gtk/context_menu.h"
#include "runtime/gtk/fast_lane.h"
#include "runtime/gtk/gtk_app.h"
#include "runtime/gtk/main_thread.h"
#include "runtime/gtk/page_scripts.h"
#include "runtime/gtk/painting.h"
#include "runtime/gtk/texts.h"
#include "runtime/gtk/view_signals.h"

namespace pagewren::runtime::gtk {
namespace {

GtkApp& app_of(gpointer self) { return *static_cast<GtkApp*>(self); }

Status no_window(std::string_view label) {
  return err(std::string(texts::kNoSuchWindow) + std::string(label));
}

Status app_gone() { return err(std::string(texts::kAppGone)); }

// A widget no longer in entries_by_widget_, such as one already forgotten, raises nothing.
void raise_simple(GtkWidget* widget, WindowEventKind kind, gpointer self) {
  WindowEntry* entry = app_of(self).entry_of_widget(widget);
  if (!entry) return;
  WindowEvent event{kind};
  app_of(self).raise_window_event(std::string(entry->label), event);
}

gboolean on_focus_in(GtkWidget* widget, GdkEventFocus*, gpointer self) {
  raise_simple(widget, WindowEventKind::FocusGained, self);
  // FALSE lets GTK go on with its own focus handling.
  return FALSE;
}

gboolean on_focus_out(GtkWidget* widget, GdkEventFocus*, gpointer self) {
  raise_simple(widget, WindowEventKind::FocusLost, self);
  return FALSE;
}

// A new page counts its bridge calls from nought; an ended one sends none.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer self) {
  // Only COMMITTED marks a new document in the view; the other load stages leave the count alone.
  if (load != WEBKIT_LOAD_COMMITTED) return;
  if (WindowEntry* entry = app_of(self).entry_of_widget(GTK_WIDGET(view))) app_of(self).restart_call_count(*entry);
}

void on_page_ended(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
  if (WindowEntry* entry = app_of(self).entry_of_widget(GTK_WIDGET(view))) app_of(self).restart_call_count(*entry);
}

// The window's own group holds every dialog modal to it: they end first,
// since GTK ignores a close while one of them holds the group's grab.
void end_dialogs_of(GtkWindow* window) {
  // The group's list includes the window itself, which is skipped. g_list_free releases only the
  // list, not the windows in it.
  GList* members = gtk_window_group_list_windows(gtk_window_get_group(window));
  for (GList* member = members; member; member = member->next) {
    if (member->data != window) gtk_widget_destroy(GTK_WIDGET(member->data));
  }
  g_list_free(members);
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
  WindowEntry* entry = app_of(self).entry_of_widget(widget);
  if (!entry) return FALSE;
  WindowEvent event{WindowEventKind::CloseRequested};
  app_of(self).raise_window_event(std::string(entry->label), event);
  // If a handler set close_prevented, this returns TRUE and GTK keeps the window; otherwise the
  // close goes on to destroy.
  return event.close_prevented;
}

}  // namespace

Status GtkApp::create_window(const WindowDefinition& definition) {
  // The work runs through on_main, with app_gone() as on_main's fallback result.
  return on_main<Status>([&] { return create_window_now(definition, WindowOptions{}); }, app_gone());
}

Status GtkApp::create_window_now(const WindowDefinition& definition, const WindowOptions& options) {
  // Without a web context no view can be made, so creation is refused.
  if (!web_context_) return app_gone();
  // Labels are unique; a second window with a taken label is an error, and the first window is
  // left untouched.
  if (windows_.contains(definition.label)) {
    return err(std::string(texts::kWindowExists) + definition.label);
  }
  auto entry = std::make_unique<WindowEntry>();
  entry->label = definition.label;
  entry->options = options;
  entry->window = GTK_WINDOW(gtk_application_window_new(application_));
  GtkWindow* window = entry->window;
  // A group of its own: a dialog of this window is modal to it alone.
  GObjectPtr<GtkWindowGroup> group(gtk_window_group_new());
  gtk_window_group_add_window(group.get(), window);
  gtk_window_set_title(window, definition.title.c_str());
  gtk_window_set_default_size(window, definition.width, definition.height);
  GdkGeometry hints{};
  hints.min_width = definition.min_width;
  hints.min_height = definition.min_height;
  // Only the minimum size is hinted; the default size above is where the window starts, not a
  // limit.
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, definition.resizable);
  if (definition.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), content);
  // The menu, when there is one, goes into the box before the view, so it sits above the page.
  if (menu_) menu_->attach(window, GTK_BOX(content));
  entry->view = make_view(entry->label, options);
  gtk_box_pack_start(GTK_BOX(content), GTK_WIDGET(entry->view), TRUE, TRUE, 0);

  WindowEntry& added = *entry;
  // The window and the view both map to the entry, so a signal from either one finds it. This
  // mapping has to exist before the signal connections and restore_geometry below use the entry.
  entries_by_widget_[GTK_WIDGET(added.window)] = &added;
  entries_by_widget_[GTK_WIDGET(added.view)] = &added;
  // windows_ now owns the entry. added stays valid because only the unique_ptr moves, not the
  // object it points to.
  windows_.emplace(added.label, std::move(entry));

  restore_geometry(added, {definition.min_width, definition.min_height});
  connect_window_signals(added);
  connect_view_signals(added.view, *this, options);
  g_signal_connect(added.view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(added.view, "web-process-terminated", G_CALLBACK(on_page_ended), this);
  connect_context_menu(added.view);
  attach_fast_lane(added.view, *this);
  // The page is loaded from the app origin, for example app_origin + "/" + "index.html".
  webkit_web_view_load_uri(added.view, (context_.app_origin + "/" + definition.page).c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  return {};
}

WebKitWebView* GtkApp::make_view(const std::string& label, const WindowOptions& options) {
  GObjectPtr<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
  add_page_scripts(scripts.get(), label, context_);
  GObjectPtr<WebKitSettings> settings(webkit_settings_new_with_settings(
      "enable-developer-extras", static_cast<gboolean>(options.devtools),
      "javascript-can-open-windows-automatically", FALSE, nullptr));
  choose_painting(settings.get());
  // The view holds the content manager and settings through its properties, so the local
  // references can drop at the end of the scope.
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                                    //
                                      "web-context", web_context_.get(),                       //
                                      "user-content-manager", scripts.get(),                   //
                                      "settings", settings.get(),                              //
                                      "is-controlled-by-automation", static_cast<gboolean>(automation_),
                                      nullptr));
}

void GtkApp::connect_window_signals(WindowEntry& entry) {
  GtkWidget* window = GTK_WIDGET(entry.window);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), this);
  track_geometry(entry);
}

void GtkApp::on_window_destroyed(GtkWidget* widget, gpointer self) {
  GtkApp& app = app_of(self);
  WindowEntry* entry = app.entry_of_widget(widget);
  if (!entry) return;
  const std::string label = entry->label;
  // A pending delayed save is removed and replaced by the immediate save below, so it cannot fire
  // after the window is gone.
  if (entry->state_save_source) {
    g_source_remove(entry->state_save_source);
    entry->state_save_source = 0;
  }
  // The window is unrealized by now: what is saved is what its last
  // configure and state events recorded.
  app.save_window_state();
  // Disconnects every handler on the view that has this app as its data, including load-changed
  // and web-process-terminated, so teardown of the view reaches the app no more.
  g_signal_handlers_disconnect_by_data(entry->view, self);
  // Any sync still waiting on this window finishes false.
  app.restart_call_count(*entry);
  // This frees the entry, which is why the label was copied first and is used for the event below.
  app.forget_window(widget);
  WindowEvent event{WindowEventKind::Destroyed};
  app.raise_window_event(label, event);
}

void GtkApp::forget_window(GtkWidget* window) {
  WindowEntry* entry = entry_of_widget(window);
  if (!entry) return;
  // Both widget keys are erased while the entry is still alive; erasing from windows_ then frees
  // it.
  entries_by_widget_.erase(GTK_WIDGET(entry->window));
  entries_by_widget_.erase(GTK_WIDGET(entry->view));
  auto found = windows_.find(entry->label);
  if (found != windows_.end()) windows_.erase(found);
}

void GtkApp::raise_window_event(const std::string& label, WindowEvent& event) {
  for (const auto& handler : builder_.window_event_handlers) handler(*this, label, event);
}

bool GtkApp::take_dropped_uris(std::string_view label, const char* const* uris) {
  WindowEvent event{WindowEventKind::FilesDropped};
  // uris is a null-terminated array; a null array yields no paths.
  for (; uris && *uris; ++uris) {
    gchar* host = nullptr;
    GCharPtr file(g_filename_from_uri(*uris, &host, nullptr));
    GCharPtr owned_host(host);
    // A non-file URI gives no file name, and a file on a host other than localhost is skipped too.
    // owned_host frees the host in either case.
    if (!file || (host && std::string_view(host) != "localhost")) continue;
    event.paths.emplace_back(file.get());
  }
  // When no dropped item is a local file, no event is raised and false is returned.
  if (event.paths.empty()) return false;
  raise_window_event(std::string(label), event);
  return true;
}

// ---- lookups (main thread) -----------------------------------------------

WindowEntry* GtkApp::entry_of_widget(GtkWidget* widget) {
  auto found = entries_by_widget_.find(widget);
  return found == entries_by_widget_.end() ? nullptr : found->second;
}

GtkWindow* GtkApp::window_of(std::string_view label) const {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second->window;
}

WebKitWebView* GtkApp::view_of(std::string_view label) const {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second->view;
}

std::optional<std::string> GtkApp::label_of_view(WebKitWebView* view) const {
  auto found = entries_by_widget_.find(GTK_WIDGET(view));
  // The window widget maps to the same entry, so the entry's view must be this very view; a window
  // pointer passed as a view yields none.
  if (!view || found == entries_by_widget_.end() || found->second->view != view) return std::nullopt;
  return found->second->label;
}

// ---- window requests (any thread) ----------------------------------------

bool GtkApp::has_window(std::string_view label) {
  // Reports false when the check cannot run on the main thread.
  return on_main<bool>([&] { return window_of(label) != nullptr; }, false);
}

Status GtkApp::unminimize(std::string_view label) {
  return on_main<Status>(
      [&]() -> Status {
        GtkWindow* window = window_of(label);
        if (!window) return no_window(label);
        gtk_window_deiconify(window);
        return {};
      },
      app_gone());
}

Status GtkApp::set_focus(std::string_view label) {
  return on_main<Status>(
      [&]() -> Status {
        GtkWindow* window = window_of(label);
        if (!window) return no_window(label);
        gtk_window_present(window);
        return {};
      },
      app_gone());
}

Status GtkApp::close(std::string_view label) {
  return on_main<Status>(
      [&]() -> Status {
        GtkWindow* window = window_of(label);
        if (!window) return no_window(label);
        // Dialogs modal to the window are destroyed first, because GTK ignores the close below
        // while one of them holds the group's grab.
        end_dialogs_of(window);
        gtk_window_close(window);
        return {};
      },
      app_gone());
}

Status GtkApp::set_title(std::string_view label, std::string_view title) {
  return on_main<Status>(
      [&]() -> Status {
        GtkWindow* window = window_of(label);
        if (!window) return no_window(label);
        // The title is copied into a std::string to give GTK a terminated string.
        gtk_window_set_title(window, std::string(title).c_str());
        return {};
      },
      app_gone());
}

std::optional<std::string> GtkApp::window_title(std::string_view label) {
  using Title = std::optional<std::string>;
  return on_main<Title>(
      [&]() -> Title {
        GtkWindow* window = window_of(label);
        if (!window) return std::nullopt;
        const gchar* title = gtk_window_get_title(window);
        // A window without a title gives an empty string, so none means only that no window has
        // this label.
        return std::string(title ? title : "");
      },
      std::nullopt);
}

void GtkApp::ping_page(std::string_view label, std::chrono::milliseconds limit,
                       std::function<void(PageAnswer)> report) {
  // Each callback checks alive before it touches the app, so work that was queued before the app
  // was destroyed does nothing.
  std::weak_ptr<const void> alive = alive_;
  post_to_main([this, alive, label = std::string(label), limit, report = std::move(report)]() mutable {
    if (!alive.lock()) return;
    WebKitWebView* view = view_of(label);
    // A label with no view is reported as Gone at once, without pinging.
    if (!view) return report(PageAnswer::Gone);
    ping_page_script(view, limit, [alive, report = std::move(report)](PageAnswer answer) {
      if (alive.lock()) report(answer);
    });
  });
}

// The page tells how many calls it sent once it has run what came before;
// the sync is over when as many have reached the handler.
void GtkApp::sync_with_page(std::string_view label, std::chrono::milliseconds limit,
                            std::function<void(bool)> then) {
  std::weak_ptr<const void> alive = alive_;
  // Shared by the timer, the count reply and note_call_served. std::exchange empties it on the
  // first finish, so then runs once, with whichever outcome comes first.
  auto once = std::make_shared<std::function<void(bool)>>(
      [alive, then = std::move(then)](bool synced) {
        if (alive.lock()) then(synced);
      });
  auto finish = [once](bool synced) {
    if (auto then = std::exchange(*once, {})) then(synced);
  };
  post_to_main([this, alive, label = std::string(label), limit, finish] {
    if (!alive.lock()) return;
    WebKitWebView* view = view_of(label);
    if (!view) return finish(false);
    // After limit milliseconds the sync fails, unless it has already finished.
    post_to_main_after(static_cast<unsigned>(limit.count()), [finish] { finish(false); });
    count_calls_sent(view, [this, alive, label, finish](std::optional<std::uint64_t> sent) {
      if (!alive.lock()) return;
      auto found = windows_.find(label);
      if (!sent || found == windows_.end()) return finish(false);
      WindowEntry& entry = *found->second;
      // For example, if the page reports 5 sent and 3 have been served, the sync waits in
      // entry.syncs until two more calls are served.
      if (entry.calls_served >= *sent) return finish(true);
      entry.syncs.emplace_back(*sent, finish);
    });
  });
}

void GtkApp::note_call_served(std::string_view label) {
  auto found = windows_.find(label);
  if (found == windows_.end()) return;
  WindowEntry& entry = *found->second;
  ++entry.calls_served;
  // Syncs still waiting (target above the new count) stay at the front in their order, and reached
  // ones go to the tail. With calls_served now 5, a sync waiting for 5 is reached and one waiting
  // for 6 stays.
  auto reached = std::stable_partition(entry.syncs.begin(), entry.syncs.end(),
                                       [&](const auto& sync) { return sync.first > entry.calls_served; });
  std::vector<std::pair<std::uint64_t, std::function<void(bool)>>> over(std::make_move_iterator(reached),
                                                                       std::make_move_iterator(entry.syncs.end()));
  entry.syncs.erase(reached, entry.syncs.end());
  // Each reached sync is finished true through post_to_main rather than called inside this method.
  for (auto& [count, finish] : over) post_to_main([finish = std::move(finish)] { finish(true); });
}

void GtkApp::restart_call_count(WindowEntry& entry) {
  // A new or ended page starts counting again from zero, so syncs waiting on the old page's calls
  // finish false.
  entry.calls_served = 0;
  for (auto& [count, finish] : std::exchange(entry.syncs, {})) {
    post_to_main([finish = std::move(finish)] { finish(false); });
  }
}

Status GtkApp::end_page(std::string_view label) {
  return on_main<Status>(
      [&]() -> Status {
        WebKitWebView* view = view_of(label);
        if (!view) return no_window(label);
        // WebKit reports this through web-process-terminated, which on_page_ended turns into a
        // restart of the call count.
        webkit_web_view_terminate_web_process(view);
        return {};
      },
      app_gone());
}

Status GtkApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  return on_main<Status>(
      [&]() -> Status {
        WebKitWebView* view = view_of(label);
        if (!view) return no_window(label);
        dispatch_to_page(view, event, payload);
        return {};
      },
      app_gone());
}

}  // namespace pagewren::runtime::gtk
