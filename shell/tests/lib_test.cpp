/*
 * Tests the shell's entry-level helpers and its start-up path. It checks how launch arguments are
 * joined onto a working directory, how file URLs become paths, the millisecond clock and the
 * program arguments. It then drives run_with against a mock backend, where before_start runs ahead
 * of setup and scenario runs inside the running app to inspect the Host state. The bare-launch
 * test opens and readies windows through ShellHarness and compares only the window requests
 * recorded after each run event.
 */
#include "lib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "assets/asset_table.h"
#include "host/host.h"
#include "runtime/mock/mock_runtime.h"
#include "support/shell_harness.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Each argument is joined through fs::path, so an absolute one like "/tmp/b.hwpx" replaces the
// base. "~/c.hwp" and "--help" are treated as plain relative names, so no tilde expansion or
// option filtering is expected.
TEST(LaunchPaths, AreJoinedOntoTheWorkingDirectoryInOrder) {
  EXPECT_THAT(collect_launch_paths({"a.hwp", "/tmp/b.hwpx", "~/c.hwp", "--help"}, "/Users/me"),
              ElementsAre(fs::path("/Users/me/a.hwp"), fs::path("/tmp/b.hwpx"),
                          fs::path("/Users/me/~/c.hwp"), fs::path("/Users/me/--help")));
  EXPECT_THAT(collect_launch_paths({"a.hwp"}, "."), ElementsAre(fs::path("./a.hwp")));
  // An empty argument list gives an empty result, with no fallback entry.
  EXPECT_TRUE(collect_launch_paths({}, "/Users/me").empty());
}

TEST(LaunchPaths, KeepArgumentBytesThatAreNotUtf8) {
  // Bytes that are not valid UTF-8; the check expects them to reach the native path string
  // unchanged after the "/d/" prefix.
  const std::string raw = "\xbf\xbe.hwp";
  EXPECT_EQ(collect_launch_paths({raw}, "/d").front().native(), "/d/" + raw);
}

TEST(LaunchPaths, TheWorkingDirectoryIsTheProcessOne) {
  EXPECT_EQ(current_dir_or_dot(), fs::current_path());
}

// Percent escapes are decoded, while an invalid one such as "%zz" stays as typed. An encoded slash
// becomes a real separator, and query and fragment are dropped. A host other than empty or
// "localhost", a non-file scheme or non-URL text gives nullopt.
TEST(FileUrls, ConvertToPathsAsTheDesktopSendsThem) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///Users/me/%EB%AC%B8%EC%84%9C.hwp", "/Users/me/문서.hwp"},
      {"file://localhost/tmp/a.hwp", "/tmp/a.hwp"},
      {"file:///tmp/a%20b.hwp", "/tmp/a b.hwp"},
      {"file:///tmp/%zz.hwp", "/tmp/%zz.hwp"},
      {"file:///tmp/a%2Fb.hwp", "/tmp/a/b.hwp"},
      {"file:///tmp/a.hwp?x=1#frag", "/tmp/a.hwp"},
      {"file://server/a.hwp", std::nullopt},
      {"about:blank", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) {
    auto path = runtime::file_url_to_path(c.url);
    if (c.path) {
      ASSERT_TRUE(path) << c.url;
      EXPECT_EQ(path->native(), *c.path) << c.url;
    } else {
      EXPECT_FALSE(path) << c.url;
    }
  }
}

TEST(Clock, GivesMillisecondsSinceTheEpoch) {
  using namespace std::chrono;
  // The result is bracketed by two system_clock readings, so the check needs no tolerance however
  // long now_millis takes.
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const auto now = now_millis();
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_GE(now, static_cast<std::uint64_t>(before));
  EXPECT_LE(now, static_cast<std::uint64_t>(after));
}

TEST(ProgramArguments, StartWithTheProgramPath) {
  const auto args = program_arguments();
  ASSERT_FALSE(args.empty());
  // The first argument is expected to be this test binary's path, which contains its name.
  EXPECT_NE(args.front().find("lib_test"), std::string::npos);
}

// Empty asset table shared by the run_with calls; the function-local static is built once and
// outlives every run.
const EmbeddedAssetTable& empty_table() {
  static const EmbeddedAssetTable table({}, {}, {});
  return table;
}

TEST(StartUp, CreatesMainBeforeSetupAndPointsTheRecentListAtTheDataFolder) {
  testing::TempDir dir;
  // A recent-documents file with one entry is placed in the data folder before start; the scenario
  // expects that entry to be loaded.
  dir.write("recent-documents.json", R"([{"key":"/x/a.hwp","name":"a.hwp","openedAt":7}])");
  runtime::mock::MockBackend backend;
  // before_start runs ahead of setup, so the data folder must be set here for the recent list to
  // find the file.
  backend.before_start = [&](runtime::mock::MockApp& app) { app.set_app_data_dir(dir.path()); };
  bool ran = false;
  backend.scenario = [&](runtime::mock::MockApp& app) {
    ran = true;
    // Only "main" is open when the scenario runs, so the main window exists before control reaches
    // the scenario.
    ASSERT_THAT(app.open_windows(), ElementsAre("main"));
    const auto main = app.created_windows().front();
    EXPECT_EQ(main.title, "Pagewren");
    EXPECT_EQ(main.width, 1280);
    EXPECT_EQ(main.height, 860);
    auto recent = app.state<Host>().recent_list();
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent.front().key, "/x/a.hwp");
  };
  // run_with returns the exit status; ran proves the scenario actually executed.
  EXPECT_EQ(run_with(backend, empty_table()), 0);
  EXPECT_TRUE(ran);
}

TEST(StartUp, WithoutADataFolderTheRecentListLivesInMemory) {
  runtime::mock::MockBackend backend;
  backend.scenario = [&](runtime::mock::MockApp& app) {
    auto& host = app.state<Host>();
    // With no data folder set, recent.path() stays empty, so the added entry lives only in memory.
    host.lock()->recent.add({"/x/a.hwp", "a.hwp", 1});
    EXPECT_EQ(host.recent_list().size(), 1u);
    EXPECT_FALSE(host.lock()->recent.path());
  };
  EXPECT_EQ(run_with(backend, empty_table()), 0);
}

TEST(StartUp, TheExitStatusIsTheOneTheShellAskedFor) {
  runtime::mock::MockBackend backend;
  // The status passed to app.exit is what run_with must return.
  backend.scenario = [](runtime::mock::MockApp& app) { app.exit(0); };
  EXPECT_EQ(run_with(backend, empty_table()), 0);
}

TEST(BareLaunch, BringsTheLastFocusedWindowForwardUnminimizedThenFocused) {
  using runtime::mock::RequestKind;
  using runtime::mock::WindowRequest;
  testing::ShellHarness shell;
  auto& app = shell.app();
  shell.open_blank_window("doc-71");
  shell.open_blank_window("doc-72");
  shell.frontend_ready("doc-71");
  shell.frontend_ready("doc-72");
  app.focus_window("doc-72");
  app.focus_window("doc-71");
  // Returns only the requests recorded after index before, so requests made by earlier steps never
  // enter the comparisons.
  auto requests_after = [&](std::size_t before) {
    const auto all = app.window_requests();
    return std::vector<WindowRequest>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  };

  std::size_t before = app.window_requests().size();
  // A Reopened event with no documents is a bare launch. doc-71 was focused last, so it is
  // unminimized and then focused, in that order.
  on_run_event(app, {runtime::RunEventKind::Reopened, {}});
  EXPECT_THAT(requests_after(before), ElementsAre(WindowRequest{RequestKind::Unminimize, "doc-71"},
                                                  WindowRequest{RequestKind::Focus, "doc-71"}));

  // The focused window went: the newest window the shell knows, then "main".
  app.destroy_window("doc-71");
  before = app.window_requests().size();
  on_run_event(app, {runtime::RunEventKind::Reopened, {}});
  EXPECT_THAT(requests_after(before), ElementsAre(WindowRequest{RequestKind::Unminimize, "doc-72"},
                                                  WindowRequest{RequestKind::Focus, "doc-72"}));
  app.destroy_window("doc-72");
  before = app.window_requests().size();
  on_run_event(app, {runtime::RunEventKind::Reopened, {}});
  EXPECT_THAT(requests_after(before), ElementsAre(WindowRequest{RequestKind::Unminimize, "main"},
                                                  WindowRequest{RequestKind::Focus, "main"}));

  // A launch with documents does not do it.
  before = app.window_requests().size();
  // An Opened event carrying a document URL produces no window requests, even though the file does
  // not exist.
  on_run_event(app, {runtime::RunEventKind::Opened, {"file:///nowhere/x.hwp"}});
  EXPECT_THAT(requests_after(before), ::testing::IsEmpty());
}

TEST(StartUpDeathTest, AnApplicationThatCannotBeBuiltEndsTheProcess) {
  runtime::mock::MockBackend backend;
  backend.fail_build = "no display";
  // The death message must contain the Korean prefix followed by the backend's build failure text.
  EXPECT_DEATH(run_with(backend, empty_table()), "Pagewren 앱을 만들지 못했어요: no display");
}

}  // namespace
}  // namespace pagewren
