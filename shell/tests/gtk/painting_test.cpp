// Which painting the app's web views get: without compositing where GL would
// be software, WebKit's default where a GPU can be reached.
#include "runtime/gtk/painting.h"

#include <fstream>

#include "app_harness.h"

namespace pagewren::testing {
namespace {

using runtime::gtk::gl_is_software;

// One row of the table: nodes lists files to make in the folder, where an empty list means no
// folder and an empty string makes the folder with no file in it; software is the expected
// gl_is_software result.
struct Machine {
  const char* what;
  std::vector<std::string> nodes;  // entries of the render-node folder; none: no folder
  const char* software_asked;      // LIBGL_ALWAYS_SOFTWARE, or null
  bool software;
};

TEST(Painting, GlCountsAsSoftwareWithoutARenderNodeOrWhenSoftwareIsAsked) {
  const Machine machines[] = {
      {"no folder", {}, nullptr, true},
      {"an empty folder", {""}, nullptr, true},
      {"a display card only", {"card0"}, nullptr, true},
      {"a render node", {"card0", "renderD128"}, nullptr, false},
      {"a render node, software asked", {"renderD128"}, "1", true},
      {"a render node, software not asked", {"renderD128"}, "0", false},
  };
  // Each row gets a fresh temporary root, so files from one row never show up in the next.
  for (const auto& machine : machines) {
    TempDir root;
    const auto folder = root.path() / "dri";
    if (!machine.nodes.empty()) std::filesystem::create_directory(folder);
    for (const auto& node : machine.nodes) {
      if (!node.empty()) std::ofstream(folder / node).put('\0');
    }
    // The variable is set or cleared on every row because a value left from the row before would
    // change the result; it is cleared again after the loop.
    if (machine.software_asked) {
      setenv("LIBGL_ALWAYS_SOFTWARE", machine.software_asked, 1);
    } else {
      unsetenv("LIBGL_ALWAYS_SOFTWARE");
    }
    EXPECT_EQ(gl_is_software(folder.string()), machine.software) << machine.what;
  }
  unsetenv("LIBGL_ALWAYS_SOFTWARE");
}

TEST(Painting, TheAppsViewsPaintWithoutCompositingWhereGlIsSoftware) {
  AppRun run;
  const int status = run.run([&](runtime::gtk::GtkApp& app) {
    WebKitSettings* settings = webkit_web_view_get_settings(app.view_of("main"));
    WebKitSettings* defaults = webkit_settings_new();
    // Both outcomes are accepted: never when GL counts as software on this machine, otherwise
    // whatever a fresh WebKitSettings holds.
    const auto expected = gl_is_software() ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                           : webkit_settings_get_hardware_acceleration_policy(defaults);
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings), expected);
    g_object_unref(defaults);
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace pagewren::testing
