// Keeping each window's size, position and maximized state in the
// window-state file: restored at creation, taken from each configure and
// state event as it comes, saved (debounced) as it changes and when the
// window goes (by then the window can no longer be asked).
#include <cstdio>

#include "runtime/gtk/gtk_app.h"

namespace pagewren::runtime::gtk {
namespace {

constexpr guint kSaveDelayMs = 500;

std::vector<MonitorArea> monitor_areas() {
  std::vector<MonitorArea> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return areas;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
    areas.push_back({geometry.x, geometry.y, geometry.width, geometry.height});
  }
  return areas;
}

// The work area of the monitor at the point, or of the primary monitor.
std::optional<MonitorArea> work_area_at(std::optional<std::pair<int, int>> point) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = point ? gdk_display_get_monitor_at_point(display, point->first, point->second)
                              : gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return MonitorArea{area.x, area.y, area.width, area.height};
}

// The state as GDK has it: set before the state event is handed out, while
// GtkWindow learns it only in its own handler, after ours.
GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface ? gdk_window_get_state(surface) : GdkWindowState{};
}

gboolean on_geometry_changed(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto& app = *static_cast<GtkApp*>(self);
  if (WindowEntry* entry = app.entry_of_widget(widget)) {
    app.record_geometry(*entry);
    app.schedule_state_save(*entry);
  }
  return FALSE;
}

}  // namespace

void GtkApp::restore_geometry(WindowEntry& entry, WindowSize minimum) {
  if (!window_state_) return;
  auto saved = window_state_->saved(entry.label);
  if (!saved) return;
  std::optional<std::pair<int, int>> position;
  if (saved->x && saved->y && point_on_monitors(*saved->x, *saved->y, monitor_areas())) {
    position.emplace(*saved->x, *saved->y);
  }
  WindowSize size{saved->width, saved->height};
  if (auto area = work_area_at(position)) size = fitted_size(size.width, size.height, *area, minimum);
  gtk_window_set_default_size(entry.window, size.width, size.height);
  if (position) {
    gtk_window_set_position(entry.window, GTK_WIN_POS_NONE);
    gtk_window_move(entry.window, position->first, position->second);
  }
  if (saved->maximized) gtk_window_maximize(entry.window);
}

void GtkApp::track_geometry(WindowEntry& entry) {
  if (!window_state_) return;
  g_signal_connect(entry.window, "configure-event", G_CALLBACK(on_geometry_changed), this);
  g_signal_connect(entry.window, "window-state-event", G_CALLBACK(on_geometry_changed), this);
}

void GtkApp::schedule_state_save(WindowEntry& entry) {
  if (!window_state_) return;
  if (entry.state_save_source) g_source_remove(entry.state_save_source);
  struct Target {
    GtkApp* app;
    std::string label;
  };
  entry.state_save_source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kSaveDelayMs,
      [](gpointer data) -> gboolean {
        auto* target = static_cast<Target*>(data);
        auto found = target->app->windows_.find(target->label);
        if (found != target->app->windows_.end()) {
          found->second->state_save_source = 0;
          target->app->save_window_state();
        }
        return G_SOURCE_REMOVE;
      },
      new Target{this, entry.label}, [](gpointer data) { delete static_cast<Target*>(data); });
}

void GtkApp::record_geometry(WindowEntry& entry) {
  if (!window_state_ || !gtk_widget_get_realized(GTK_WIDGET(entry.window))) return;
  const GdkWindowState state = state_of(entry.window);
  // Full screen is not kept: the window keeps its last geometry from before.
  if (state & GDK_WINDOW_STATE_FULLSCREEN) return;
  WindowGeometry geometry = window_state_->saved(entry.label).value_or(WindowGeometry{});
  geometry.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (!geometry.maximized || geometry.width <= 0) {
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(entry.window, &width, &height);
    gtk_window_get_position(entry.window, &x, &y);
    geometry.width = width;
    geometry.height = height;
    geometry.x = x;
    geometry.y = y;
  }
  window_state_->remember(entry.label, geometry);
}

void GtkApp::save_window_state() {
  if (!window_state_) return;
  if (Status saved = window_state_->save(); !saved) {
    std::fprintf(stderr, "%s\n", saved.error().c_str());
  }
}

}  // namespace pagewren::runtime::gtk
