// The desktop app's windows under Xvfb: start-up, window requests, close,
// focus, drops, the page's crashes and the end of the loop.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app_harness.h"

namespace pagewren::testing {
namespace {

using runtime::RunEventKind;
using runtime::WindowEventKind;

std::pair<int, int> size_of(GtkWindow* window) {
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  return {width, height};
}

// The setup hook runs before the body, so it counts its calls and records whether "main" already
// existed; both are checked only after the loop has ended.
TEST(AppWindow, MainIsCreatedAtStartSizedTitledAndBoundedBelow) {
  runtime::Builder builder;
  bool main_existed_at_setup = false;
  int setup_calls = 0;
  builder.setup([&](runtime::App& app) -> Status {
    ++setup_calls;
    main_existed_at_setup = app.has_window("main");
    return {};
  });
  AppRun run(std::move(builder));
  const int status = run.run([&](runtime::gtk::GtkApp& app) {
    GtkWindow* window = app.window_of("main");
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(gtk_window_get_title(window), "Pagewren");
    // The size is read only after the window is mapped.
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    EXPECT_EQ(size_of(window), std::make_pair(1280, 860));

    // Asks for 300x200, then waits up to 2 s for the size to move off 1280x860. The expected
    // 960x640 shows the request is raised to a lower bound rather than taken as it is.
    gtk_window_resize(window, 300, 200);
    spin_until([&] { return size_of(window) != std::make_pair(1280, 860); }, 2000);
    EXPECT_EQ(size_of(window), std::make_pair(960, 640));

    run.wait_for_page("main");
    WebKitWebView* view = app.view_of("main");
    // The page comes from the app's own scheme on localhost, not from a file or an http address.
    EXPECT_STREQ(webkit_web_view_get_uri(view), "pagewren://localhost/index.html");
    // run_in_page hands back JSON text, so a string result keeps its quotes.
    EXPECT_EQ(run_in_page(view, "return document.getElementById('root').textContent;").value,
              "\"served from the table\"");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(setup_calls, 1);
  EXPECT_TRUE(main_existed_at_setup);
  // No Opened event appears, since the run was given no URLs to open. ExitRequested comes before
  // Exit because the body's exit(0) goes through the request.
  EXPECT_EQ(run.run_events,
            (std::vector{RunEventKind::Ready, RunEventKind::ExitRequested, RunEventKind::Exit}));
}

// Every window call below is made from a worker thread. The worker is joined only after spin_until
// sees done, so the loop keeps turning while those calls wait to run on the main thread.
TEST(AppWindow, RequestsFromAWorkerRunOnTheMainThreadAndNameMissingWindows) {
  AppRun run;
  run.run([&](runtime::gtk::GtkApp& app) {
    Status created, duplicate, titled, missing_focus, missing_close;
    bool has_new = false, has_missing = true;
    // Atomic because the worker writes it while the loop on this thread reads it.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      created = app.create_window({.label = "doc-1", .title = "Pagewren"});
      // A second create with a label already in use must fail.
      duplicate = app.create_window({.label = "doc-1", .title = "Pagewren"});
      has_new = app.has_window("doc-1");
      // Starts true, so the check only passes if the worker really wrote false.
      has_missing = app.has_window("doc-9");
      titled = app.set_title("doc-1", "보고서.hwp");
      missing_focus = app.set_focus("doc-9");
      missing_close = app.close("doc-9");
      done = true;
    });
    ASSERT_TRUE(spin_until([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(created.ok());
    EXPECT_FALSE(duplicate.ok());
    EXPECT_TRUE(has_new);
    EXPECT_FALSE(has_missing);
    EXPECT_TRUE(titled.ok());
    EXPECT_STREQ(gtk_window_get_title(app.window_of("doc-1")), "보고서.hwp");
    ASSERT_FALSE(missing_focus.ok());
    // The error for a missing window names the label that was asked for.
    EXPECT_NE(missing_focus.error().find("doc-9"), std::string::npos);
    EXPECT_FALSE(missing_close.ok());
    // Unminimizing a window that was never minimized still succeeds.
    EXPECT_TRUE(app.unminimize("doc-1").ok());
  });
}

TEST(AppWindow, HeldBackCloseKeepsTheWindowAndALaterCloseDestroysIt) {
  WindowEventLog log;
  log.hold_close = true;
  runtime::Builder builder;
  builder.on_window_event(log.handler());
  AppRun run(std::move(builder));
  run.run([&](runtime::gtk::GtkApp& app) {
    ASSERT_TRUE(app.create_window({.label = "doc-1", .title = "Pagewren"}).ok());
    ASSERT_TRUE(app.close("doc-1").ok());
    // Gives the close request time to reach the handler, which calls prevent_close, before
    // checking that the window survived.
    spin_for(100);
    EXPECT_TRUE(log.saw("doc-1", WindowEventKind::CloseRequested));
    EXPECT_TRUE(app.has_window("doc-1"));
    EXPECT_FALSE(log.saw("doc-1", WindowEventKind::Destroyed));

    // With the hold off, the second close goes through. Destroyed arrives, the label no longer
    // gives a window or a view, and "main" is untouched.
    log.hold_close = false;
    ASSERT_TRUE(app.close("doc-1").ok());
    ASSERT_TRUE(spin_until([&] { return log.saw("doc-1", WindowEventKind::Destroyed); }));
    EXPECT_FALSE(app.has_window("doc-1"));
    EXPECT_EQ(app.view_of("doc-1"), nullptr);
    EXPECT_TRUE(app.has_window("main"));
  });
}

TEST(AppWindow, TheLoopEndsWithZeroWhenTheLastWindowGoesAndWithTheStatusOfAnExit) {
  WindowEventLog log;
  runtime::Builder builder;
  builder.on_window_event(log.handler());
  // The two runs get different names, so their identifiers and data folders differ.
  AppRun closing(std::move(builder), "Closing");
  // exit_after is false, so the body does not exit with 0 itself. Closing "main", the only window,
  // is what ends the loop.
  const int closed_status = closing.run(
      [&](runtime::gtk::GtkApp& app) { ASSERT_TRUE(app.close("main").ok()); }, false);
  EXPECT_EQ(closed_status, 0);
  EXPECT_TRUE(log.saw("main", WindowEventKind::Destroyed));

  AppRun exiting({}, "Exiting");
  // exit(7) ends the loop, and its status becomes the return value of run.
  EXPECT_EQ(exiting.run([&](runtime::gtk::GtkApp& app) { app.exit(7); }, false), 7);
}

// Builds a focus-change event by hand for the widget's GDK window. The event takes its own
// reference to that window, which gdk_event_free releases.
void send_focus(GtkWidget* widget, bool in) {
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->focus_change.in = in;
  gtk_widget_send_focus_change(widget, event);
  gdk_event_free(event);
}

TEST(AppWindow, FocusChangesReachTheHandler) {
  WindowEventLog log;
  runtime::Builder builder;
  builder.on_window_event(log.handler());
  AppRun run(std::move(builder));
  run.run([&](runtime::gtk::GtkApp& app) {
    GtkWidget* window = GTK_WIDGET(app.window_of("main"));
    // Waits for realization, since the widget has no GDK window before it.
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_realized(window); }));
    // Drops earlier events, so only the two focus changes sent here are compared.
    log.entries.clear();
    send_focus(window, true);
    send_focus(window, false);
    std::vector<WindowEventKind> kinds;
    for (const auto& entry : log.entries) {
      if (entry.label == "main") kinds.push_back(entry.kind);
    }
    EXPECT_EQ(kinds, (std::vector{WindowEventKind::FocusGained, WindowEventKind::FocusLost}));
  });
}

TEST(AppWindow, DroppedFilesArriveInOrderAndThePageStays) {
  WindowEventLog log;
  runtime::Builder builder;
  builder.on_window_event(log.handler());
  AppRun run(std::move(builder));
  run.run([&](runtime::gtk::GtkApp& app) {
    run.wait_for_page("main");
    log.entries.clear();
    // Of these five URIs, the http one and the file URI with host "server" give no path. The
    // "localhost" host is accepted, percent-escapes are decoded, and the order of the rest is
    // kept.
    const char* uris[] = {"file:///tmp/b.hwp", "https://example.com/a.hwp",
                          "file:///home/me/%EB%AC%B8%EC%84%9C.hwpx", "file://server/c.hwp",
                          "file://localhost/tmp/a.hwp", nullptr};
    // Three local paths arrive as one FilesDropped event.
    EXPECT_TRUE(app.take_dropped_uris("main", uris));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].kind, WindowEventKind::FilesDropped);
    EXPECT_EQ(log.entries[0].paths, (std::vector<std::filesystem::path>{
                                        "/tmp/b.hwp", "/home/me/문서.hwpx", "/tmp/a.hwp"}));

    const char* nothing_local[] = {"https://example.com/a.hwp", nullptr};
    // With no local file, nothing is logged and the call returns false.
    EXPECT_FALSE(app.take_dropped_uris("main", nothing_local));
    EXPECT_EQ(log.entries.size(), 1u);
    // The page address is unchanged, so a drop does not navigate the view.
    spin_for(100);
    EXPECT_STREQ(webkit_web_view_get_uri(app.view_of("main")), "pagewren://localhost/index.html");
  });
}

// Kills this process's web processes as a crash would (the shell's own
// termination is no crash); how many it killed.
int crash_web_processes() {
  // Each /proc/<pid>/stat line reads "pid (comm) state ppid ...". The name ends at the last ')',
  // since comm may itself contain parentheses.
  int killed = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Entries that are not processes, or that have already exited, give no line and are skipped.
    if (!std::getline(stat, line)) continue;
    const auto name_end = line.rfind(')');
    // comm is limited to 15 characters, hence the shortened name.
    if (name_end == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    // After the name come the state letter and the parent pid. Only children of this test process
    // are killed.
    if (std::sscanf(line.c_str() + name_end + 1, " %c %d", &state, &parent) != 2) continue;
    if (parent != ::getpid()) continue;
    // SIGKILL ends the web process without the view asking for it, so it counts as a crash. Only
    // successful kills are counted.
    if (::kill(std::stoi(entry.path().filename().string()), SIGKILL) == 0) ++killed;
  }
  return killed;
}

// A load-changed handler that counts only load starts, through the int passed as user data.
void count_load_starts(WebKitWebView*, WebKitLoadEvent event, gpointer count) {
  if (event == WEBKIT_LOAD_STARTED) ++*static_cast<int*>(count);
}

TEST(AppWindow, AnEndedWebProcessRaisesPageCrashedAndTheHandlerDecidesTheReload) {
  WindowEventLog log;
  runtime::Builder builder;
  builder.on_window_event(log.handler());
  AppRun run(std::move(builder));
  run.run([&](runtime::gtk::GtkApp& app) {
    run.wait_for_page("main");
    WebKitWebView* view = app.view_of("main");
    int loads = 0;
    // Connected after the first load, so loads counts only reloads.
    g_signal_connect(view, "load-changed", G_CALLBACK(count_load_starts), &loads);
    // A global that a fresh page load would not have, marking the page as the one from before the
    // crash.
    ASSERT_TRUE(run_in_page(view, "window.mark = 1; return true;").ok);

    ASSERT_EQ(crash_web_processes(), 1);
    ASSERT_TRUE(spin_until([&] { return log.count("main", WindowEventKind::PageCrashed) == 1; }));
    run.wait_for_page("main");
    // With no hold, the handler lets the view reload once, and the mark is gone.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(run_in_page(view, "return window.mark === undefined;").value, "true");

    // Now the handler calls prevent_reload, so the second crash is reported but no load starts,
    // even after 500 ms.
    log.hold_reload = true;
    ASSERT_EQ(crash_web_processes(), 1);
    ASSERT_TRUE(spin_until([&] { return log.count("main", WindowEventKind::PageCrashed) == 2; }));
    spin_for(500);
    EXPECT_EQ(loads, 1);

    // Ended by the shell itself: no crash, nothing loads again.
    log.hold_reload = false;
    // Reloads by hand to get a live web process back before ending it from the shell.
    webkit_web_view_reload(view);
    run.wait_for_page("main");
    const int loads_before = loads;
    // Terminating from the shell gives no PageCrashed, no reload, and the window stays.
    webkit_web_view_terminate_web_process(view);
    spin_for(500);
    EXPECT_EQ(log.count("main", WindowEventKind::PageCrashed), 2);
    EXPECT_EQ(loads, loads_before);
    EXPECT_TRUE(app.has_window("main"));
    // Disconnects by data, because loads is a local that goes away while the view lives on.
    g_signal_handlers_disconnect_by_data(view, &loads);
  });
}

}  // namespace
}  // namespace pagewren::testing
