#pragma once
// The origin of a URI, shared by the shell and its web-process helper (which
// links only GLib and WebKit, so this stays header-only).
#include <glib.h>

#include <string>
#include <string_view>

namespace pagewren::runtime::gtk {

// "scheme://host[:port]" of a URI; empty when it has none.
inline std::string origin_of(std::string_view uri) {
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return {};
  std::string origin;
  if (g_uri_get_host(parsed)) {
    origin = std::string(g_uri_get_scheme(parsed)) + "://" + g_uri_get_host(parsed);
    if (g_uri_get_port(parsed) != -1) origin += ":" + std::to_string(g_uri_get_port(parsed));
  }
  g_uri_unref(parsed);
  return origin;
}

}  // namespace pagewren::runtime::gtk
