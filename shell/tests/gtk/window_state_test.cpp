// The window-state file: what it keeps, what it ignores, and a window that
// comes back where it was.
#include <fstream>

#include "app_harness.h"
#include "runtime/gtk/window_state.h"

namespace pagewren::testing {
namespace {

using runtime::gtk::MonitorArea;
using runtime::gtk::WindowGeometry;
using runtime::gtk::WindowStateStore;

TEST(WindowState, APositionCountsOnlyOnAMonitor) {
  const std::vector<MonitorArea> monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    int x, y;
    bool on;
  } cases[] = {{0, 0, true},       {1919, 1079, true}, {1920, 1023, true}, {3199, 0, true},
               {3200, 0, false},   {1920, 1024, false}, {-1, 10, false},   {100, -5000, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(runtime::gtk::point_on_monitors(c.x, c.y, monitors), c.on) << c.x << "," << c.y;
  }
  EXPECT_FALSE(runtime::gtk::point_on_monitors(0, 0, {}));
}

TEST(WindowState, TheFileKeepsEveryLabelAndSkipsMalformedEntries) {
  TempDir dir;
  const auto file = dir.write(".window-state.json", R"({
    "main": {"width": 1000, "height": 700, "x": 10, "y": 20, "maximized": true},
    "doc-1": {"width": "wide", "height": 700},
    "doc-2": {"width": 900, "height": 600, "x": 5},
    "doc-3": [1, 2]})");
  WindowStateStore store(file);
  auto main = store.saved("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->width, 1000);
  EXPECT_EQ(main->x, 10);
  EXPECT_EQ(main->y, 20);
  EXPECT_TRUE(main->maximized);
  EXPECT_FALSE(store.saved("doc-1"));
  ASSERT_TRUE(store.saved("doc-2"));
  EXPECT_FALSE(store.saved("doc-2")->x);  // half a position is none
  EXPECT_FALSE(store.saved("doc-3"));

  store.remember("doc-4", {800, 500, 1, 2, false});
  ASSERT_TRUE(store.save().ok());
  WindowStateStore again(file);
  EXPECT_TRUE(again.saved("main"));
  ASSERT_TRUE(again.saved("doc-4"));
  EXPECT_EQ(again.saved("doc-4")->height, 500);

  dir.write("broken.json", "{not json");
  EXPECT_FALSE(WindowStateStore(dir / "broken.json").saved("main"));
  EXPECT_FALSE(WindowStateStore(dir / "missing.json").saved("main"));
}

runtime::Builder keeping_state() {
  runtime::Builder builder;
  builder.facility(runtime::Facility::WindowState).window_state({});
  return builder;
}

std::pair<int, int> size_of(GtkWindow* window) {
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  return {width, height};
}

std::pair<int, int> position_of(GtkWindow* window) {
  int x = 0, y = 0;
  gtk_window_get_position(window, &x, &y);
  return {x, y};
}

TEST(WindowState, AWindowComesBackWithItsSizeAndPosition) {
  std::filesystem::path file;
  {
    AppRun first(keeping_state(), "Kept");
    first.run([&](runtime::gtk::GtkApp& app) {
      file = *app.app_data_dir() / ".window-state.json";
      GtkWindow* window = app.window_of("main");
      ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
      gtk_window_resize(window, 1000, 700);
      gtk_window_move(window, 40, 30);
      ASSERT_TRUE(spin_until([&] {
        return size_of(window) == std::make_pair(1000, 700) && position_of(window) == std::make_pair(40, 30);
      }));
    });
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  auto saved = WindowStateStore(file).saved("main");
  ASSERT_TRUE(saved);
  EXPECT_EQ(std::make_pair(saved->width, saved->height), std::make_pair(1000, 700));

  AppRun second(keeping_state(), "Kept");
  second.run([&](runtime::gtk::GtkApp& app) {
    GtkWindow* window = app.window_of("main");
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    EXPECT_EQ(size_of(window), std::make_pair(1000, 700));
    EXPECT_EQ(position_of(window), std::make_pair(40, 30));
  });
}

TEST(WindowState, APositionOffEveryMonitorIsIgnored) {
  AppRun run(keeping_state(), "OffScreen");
  const auto file = *run.app().app_data_dir() / ".window-state.json";
  std::ofstream(file) << R"({"main": {"width": 1100, "height": 700, "x": -5000, "y": -5000, "maximized": false}})";
  run.run([&](runtime::gtk::GtkApp& app) {
    GtkWindow* window = app.window_of("main");
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    EXPECT_EQ(size_of(window), std::make_pair(1100, 700));
    const auto [x, y] = position_of(window);
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
  });
}

}  // namespace
}  // namespace pagewren::testing
