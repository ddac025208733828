// The window-state file: what it keeps, what it ignores, and a window that
// comes back where it was.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "app_harness.h"
#include "runtime/gtk/window_state.h"
#include "support/state_files.h"
// After the tests' own headers: Xlib's macros would break them.
#include <gdk/gdkx.h>

namespace pagewren::testing {
namespace {

using runtime::gtk::MonitorArea;
using runtime::gtk::WindowGeometry;
using runtime::gtk::WindowSize;
using runtime::gtk::WindowStateStore;

constexpr const char* kValidState = R"({"main": {"width": 1000, "height": 700, "maximized": false}})";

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

TEST(WindowState, ASavedSizeIsFittedToTheWorkAreaButNotBelowTheMinimum) {
  const MonitorArea work_area{0, 30, 1920, 1050};
  const WindowSize minimum{960, 640};
  struct Case {
    int width, height;
    WindowSize fitted;
  } cases[] = {{1000, 700, {1000, 700}},       {1'000'000, 1'000'000, {1920, 1050}}, {1920, 1050, {1920, 1050}},
               {2000, 700, {1920, 700}},       {10, 10, {960, 640}},                 {1, 5000, {960, 1050}}};
  for (const auto& c : cases) {
    EXPECT_EQ(runtime::gtk::fitted_size(c.width, c.height, work_area, minimum), c.fitted) << c.width << "x" << c.height;
  }
  // A work area smaller than the minimum: the minimum wins.
  EXPECT_EQ(runtime::gtk::fitted_size(5000, 5000, {0, 0, 800, 600}, minimum), (WindowSize{960, 640}));
}

// None of these may block, throw or read without end: each is nothing saved,
// and the next save writes a good file in its place (a folder stays).
TEST(WindowState, AFileThatCannotBeReadIsNothingSavedAndTheNextSaveReplacesIt) {
  for (const auto& c : testing::unreadable_state_files()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / ".window-state.json";
    c.make(file, kValidState);
    WindowStateStore store(file);
    EXPECT_FALSE(store.saved("main"));

    store.remember("main", {800, 600, 1, 2, false});
    const auto saved = store.save();
    if (!c.replaceable) {
      EXPECT_FALSE(saved.ok());
      EXPECT_TRUE(std::filesystem::is_directory(file));
      continue;
    }
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    auto again = WindowStateStore(file).saved("main");
    ASSERT_TRUE(again);
    EXPECT_EQ(std::make_pair(again->width, again->height), std::make_pair(800, 600));
  }
}

// Whatever stands where a save would put its temporary file, the save (on
// the main thread) neither waits on it nor writes through it.
TEST(WindowState, ASaveNeitherWaitsOnNorWritesThroughWhatStandsAtItsTemporaryName) {
  for (const auto& c : testing::planted_siblings()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / ".window-state.json";
    const auto victim = dir.write("victim.txt", "keep me");
    WindowStateStore store(file);
    c.plant(file, victim);
    store.remember("main", {800, 600, 1, 2, false});
    EXPECT_TRUE(testing::finishes_within(5, [&] { return store.save().ok(); }));
    EXPECT_EQ(testing::read_bytes(victim), testing::bytes_of("keep me"));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    auto again = WindowStateStore(file).saved("main");
    EXPECT_EQ(again ? again->width : 0, 800);
  }
}

// The file is the shell's own: whatever bits the old one had, the new one is
// readable and writable by its user; and a save whose folder was swapped for
// a link after the store found it is refused, not written where it leads.
TEST(WindowState, TheFileGetsTheShellsPermissionsAndNeverGoesThroughASwappedFolder) {
  const mode_t previous = ::umask(022);
  for (unsigned old : {0000u, 0200u, 0400u, 0640u}) {
    SCOPED_TRACE(old);
    TempDir dir;
    const auto file = dir.write(".window-state.json", kValidState);
    ASSERT_EQ(::chmod(file.c_str(), old), 0);
    WindowStateStore store(file);
    store.remember("main", {800, 600, 1, 2, false});
    ASSERT_TRUE(store.save().ok());
    EXPECT_EQ(testing::mode_bits(file), 0644u);
  }
  ::umask(previous);

  TempDir dir;
  const auto file = dir.write("app/.window-state.json", kValidState);
  const auto elsewhere = dir.write("other/.window-state.json", "{}");
  WindowStateStore store(file);
  std::filesystem::rename(dir / "app", dir / "moved");
  std::filesystem::create_directory_symlink(dir / "other", dir / "app");
  store.remember("main", {800, 600, 1, 2, false});
  EXPECT_FALSE(store.save().ok());
  EXPECT_EQ(testing::read_bytes(elsewhere), testing::bytes_of("{}"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "other"), {}), 1);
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

std::filesystem::path state_file_of(AppRun& run) {
  const auto file = *run.app().app_data_dir() / ".window-state.json";
  std::error_code ignored;
  std::filesystem::remove_all(file, ignored);
  return file;
}

void wait_until_mapped(GtkWindow* window) {
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
}

// Resizes the window and waits until its configure event has been handled
// (GDK knows the new size a little before it hands out the event).
void resize_and_wait(GtkWindow* window, int width, int height) {
  struct Seen {
    int width = 0, height = 0;
  } seen;
  const gulong handler = g_signal_connect(
      window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, Seen* seen) -> gboolean {
        seen->width = event->width;
        seen->height = event->height;
        return FALSE;
      }),
      &seen);
  gtk_window_resize(window, width, height);
  EXPECT_TRUE(spin_until([&] { return seen.width == width && seen.height == height; }));
  g_signal_handler_disconnect(window, handler);
}

// Start-up with a state file that would block, read without end or fail:
// the window shows at its configured size and its page loads. (That the
// next save replaces such a file is shown on the store itself.)
TEST(WindowState, AStateFileThatCannotBeReadHoldsNothingUp) {
  int run_number = 0;
  for (const auto& c : testing::unreadable_state_files()) {
    if (c.name != "a FIFO" && c.name != "a link to /dev/zero" && c.name != "a folder") continue;
    SCOPED_TRACE(c.name);
    AppRun run(keeping_state(), "Unreadable" + std::to_string(run_number++));
    const auto file = state_file_of(run);
    c.make(file, kValidState);
    run.run([&](runtime::gtk::GtkApp& app) {
      GtkWindow* window = app.window_of("main");
      wait_until_mapped(window);
      run.wait_for_page("main");
      EXPECT_EQ(size_of(window), std::make_pair(1280, 860));
    });
  }
}

TEST(WindowState, AHugeSavedSizeIsFittedToTheScreen) {
  AppRun run(keeping_state(), "Huge");
  std::ofstream(state_file_of(run)) << R"({"main": {"width": 1000000, "height": 1000000, "maximized": false}})";
  run.run([&](runtime::gtk::GtkApp& app) {
    GtkWindow* window = app.window_of("main");
    wait_until_mapped(window);
    const auto [width, height] = size_of(window);
    EXPECT_LE(width, 1920);
    EXPECT_LE(height, 1080);
    EXPECT_GE(width, 960);
    EXPECT_GE(height, 640);
  });
}

// A change the debounced save has not written yet is written at the close.
TEST(WindowState, AChangeJustBeforeTheWindowClosesIsKept) {
  AppRun run(keeping_state(), "LastChange");
  const auto file = state_file_of(run);
  run.run([&](runtime::gtk::GtkApp& app) {
    GtkWindow* window = app.window_of("main");
    wait_until_mapped(window);
    spin_for(700);  // the first save is done
    resize_and_wait(window, 1000, 700);
    gtk_widget_destroy(GTK_WIDGET(window));
  });
  auto saved = WindowStateStore(file).saved("main");
  ASSERT_TRUE(saved);
  EXPECT_EQ(std::make_pair(saved->width, saved->height), std::make_pair(1000, 700));
}

// A window manager on the test's display while it lives, so that full
// screen is a real state change; running before any window is made.
class WindowManager {
 public:
  WindowManager() {
    forget_any();
    pid_ = fork();
    if (pid_ == 0) {
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!managing() && std::chrono::steady_clock::now() < deadline) g_usleep(20000);
  }
  ~WindowManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    forget_any();
  }

 private:
  // A manager that has gone may leave its mark on the root window.
  static void forget_any() { (void)std::system("xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null"); }
  static bool managing() {
    return std::system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0;
  }
  pid_t pid_ = -1;
};

bool is_fullscreen(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
}

TEST(WindowState, AWindowClosedInFullScreenKeepsItsLastNormalGeometry) {
  WindowManager manager;
  AppRun run(keeping_state(), "FullScreen");
  const auto file = state_file_of(run);
  run.run([&](runtime::gtk::GtkApp& app) {
    ASSERT_TRUE(gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                                    gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN")));
    GtkWindow* window = app.window_of("main");
    wait_until_mapped(window);
    resize_and_wait(window, 1000, 700);
    gtk_window_fullscreen(window);
    ASSERT_TRUE(spin_until([&] { return is_fullscreen(window) && size_of(window) == std::make_pair(1920, 1080); }));
    spin_for(800);  // long enough for a save in full screen
    gtk_widget_destroy(GTK_WIDGET(window));
  });
  auto saved = WindowStateStore(file).saved("main");
  ASSERT_TRUE(saved);
  EXPECT_EQ(std::make_pair(saved->width, saved->height), std::make_pair(1000, 700));
  EXPECT_FALSE(saved->maximized);
}

TEST(WindowState, AWindowClosedMaximizedKeepsItsNormalSizeAndTheMaximizedState) {
  WindowManager manager;
  AppRun run(keeping_state(), "Maximized");
  const auto file = state_file_of(run);
  run.run([&](runtime::gtk::GtkApp& app) {
    GtkWindow* window = app.window_of("main");
    wait_until_mapped(window);
    resize_and_wait(window, 1000, 700);
    gtk_window_maximize(window);
    ASSERT_TRUE(spin_until([&] { return gtk_window_is_maximized(window) && size_of(window).first > 1000; }));
    gtk_widget_destroy(GTK_WIDGET(window));
  });
  auto saved = WindowStateStore(file).saved("main");
  ASSERT_TRUE(saved);
  EXPECT_EQ(std::make_pair(saved->width, saved->height), std::make_pair(1000, 700));
  EXPECT_TRUE(saved->maximized);
}

}  // namespace
}  // namespace pagewren::testing
