/*
 * Decides whether web views give up hardware acceleration. GL counts as software when
 * LIBGL_ALWAYS_SOFTWARE is set to anything other than empty or "0", or when no renderD entry in
 * the folder is both readable and writable by this process.
 */
#include "runtime/gtk/painting.h"

#include <unistd.h>

#include <string_view>

namespace pagewren::runtime::gtk {

bool has_render_node(const std::string& folder) {
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (!g_str_has_prefix(name, "renderD")) continue;
    const std::string path = folder + "/" + name;
    if (access(path.c_str(), R_OK | W_OK) == 0) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

bool gl_is_software(const std::string& render_nodes) {
  const char* forced = g_getenv("LIBGL_ALWAYS_SOFTWARE");
  if (forced && *forced && std::string_view(forced) != "0") return true;
  return !has_render_node(render_nodes);
}

void choose_painting(WebKitSettings* settings) {
  // Computed once per process; every later settings object reuses the first answer.
  static const bool software = gl_is_software();
  if (software) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace pagewren::runtime::gtk
