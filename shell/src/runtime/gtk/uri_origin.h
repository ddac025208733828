#pragma once
// The origin of a URI, shared by the shell and its web-process helper (which
// links only GLib and WebKit, so this stays header-only).
#include <string>
#include <string_view>

namespace pagewren::runtime::gtk {

// "scheme://authority" of a URI as it is written, the authority running to
// the first "/", "?" or "#"; empty when it has none. Nothing after the
// authority is read, so no path, query or fragment changes the origin.
inline std::string origin_of(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0 || uri.substr(colon + 1, 2) != "//") return {};
  const auto authority_start = colon + 3;
  const auto authority_end = uri.find_first_of("/?#", authority_start);
  const auto authority = uri.substr(authority_start, authority_end == std::string_view::npos
                                                          ? std::string_view::npos
                                                          : authority_end - authority_start);
  if (authority.empty()) return {};
  return std::string(uri.substr(0, authority_start)) + std::string(authority);
}

}  // namespace pagewren::runtime::gtk
