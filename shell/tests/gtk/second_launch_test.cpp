// A second launch of the program, on a private session bus: it hands its
// raw arguments, none taken as an option, to the running instance and ends
// with status 0.
#include <gio/gio.h>

#include <fstream>
#include <iterator>

#include "app_harness.h"

namespace pagewren::testing {
namespace {

constexpr const char* kRemoteIdVariable = "PAGEWREN_TEST_REMOTE_ID";

// When this program is started as the second launch, it runs the desktop app
// under the primary's identifier over its own raw arguments.
[[maybe_unused]] const bool remote_run = [] {
  const char* id = std::getenv(kRemoteIdVariable);
  if (!id) return false;
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < raw.size();) {
    const auto end = raw.find('\0', start);
    args.push_back(raw.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  auto context = build_app_context(test_asset_table());
  if (!context) std::_Exit(101);
  context->identity.identifier = id;
  runtime::gtk::GtkApp remote({}, std::move(*context));
  const int status = remote.run([](runtime::App&, const runtime::RunEvent&) {}, args);
  std::_Exit(status);
}();

// A second launch of this program, run by the primary's loop; `status` is
// its exit status once `exited`.
struct Remote {
  bool exited = false;
  int status = -1;
};

void start_remote(const std::string& id, const std::filesystem::path& folder,
                  std::vector<std::string> arguments, Remote& remote) {
  std::vector<char*> argv;
  for (auto& arg : arguments) argv.push_back(arg.data());
  argv.push_back(nullptr);
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, kRemoteIdVariable, id.c_str(), TRUE);
  GPid pid = 0;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_async(folder.c_str(), argv.data(), env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                            &pid, &error))
      << (error ? error->message : "");
  g_strfreev(env);
  g_child_watch_add(
      pid,
      [](GPid pid, gint wait_status, gpointer data) {
        auto* remote = static_cast<Remote*>(data);
        remote->exited = true;
        remote->status = g_spawn_check_wait_status(wait_status, nullptr) ? 0 : 1;
        g_spawn_close_pid(pid);
      },
      &remote);
}

std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe"); }

// A private session bus for the test, DISPLAY kept.
GTestDBus* private_bus() {
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);  // also unsets DISPLAY
  setenv("DISPLAY", display.c_str(), 1);
  return bus;
}

void stop_bus(GTestDBus* bus) {
  g_test_dbus_stop(bus);  // GTK keeps its session-bus connection: do not wait for it
  // Not unreffed: finalizing it would wait for that connection too.
}

TEST(SecondLaunch, ItsRawArgumentsArriveAsFileUrlsJoinedOntoItsFolder) {
  GTestDBus* bus = private_bus();
  std::filesystem::path opened_urls_folder;
  std::vector<std::string> opened_urls;
  Remote remote;
  {
    AppRun run({}, "Primary");
    run.run([&](runtime::gtk::GtkApp& app) {
      TempDir folder;
      start_remote(app.context().identity.identifier, folder.path(),
                   {self_path(), "--display=x.hwp", "--gapplication-service", "a.hwp", "/tmp/b c.hwpx",
                    "--gtk-module=m.hwp", "--help", "--", "-x.hwp", "문서.hwp"},
                   remote);
      ASSERT_TRUE(spin_until([&] { return remote.exited; }));
      ASSERT_TRUE(spin_until([&] {
        for (auto kind : run.run_events) {
          if (kind == runtime::RunEventKind::Opened) return true;
        }
        return false;
      }));
      opened_urls_folder = folder.path();
    });
    opened_urls = run.opened_urls;
  }
  EXPECT_EQ(remote.status, 0);
  const std::string in_folder = "file://" + opened_urls_folder.string() + "/";
  EXPECT_EQ(opened_urls, (std::vector<std::string>{
                             in_folder + "--display=x.hwp", in_folder + "--gapplication-service",
                             in_folder + "a.hwp", "file:///tmp/b%20c.hwpx",
                             in_folder + "--gtk-module=m.hwp", in_folder + "--help", in_folder + "--",
                             in_folder + "-x.hwp", in_folder + "%EB%AC%B8%EC%84%9C.hwp"}));
  stop_bus(bus);
}

TEST(SecondLaunch, EndsOnlyWhenTheShellAnswersThatItTookTheDocuments) {
  GTestDBus* bus = private_bus();
  Remote remote;
  {
    AppRun run({}, "Held");
    run.hold_launches = true;
    run.run([&](runtime::gtk::GtkApp& app) {
      TempDir folder;
      start_remote(app.context().identity.identifier, folder.path(), {self_path(), "a.hwp"}, remote);
      ASSERT_TRUE(spin_until([&] { return !run.held_launches.empty(); }));
      spin_for(1500);
      EXPECT_FALSE(remote.exited) << "answered before the shell took its documents";
      run.held_launches.front()(true);
      ASSERT_TRUE(spin_until([&] { return remote.exited; }));
    });
  }
  EXPECT_EQ(remote.status, 0);
  stop_bus(bus);
}

}  // namespace
}  // namespace pagewren::testing
