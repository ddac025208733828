#pragma once
// The two schemes of the web context: "pagewren" serves the asset table,
// "ipc" carries the page's command calls.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace pagewren::runtime::gtk {

class GtkApp;

inline constexpr const char* kAssetScheme = "pagewren";
inline constexpr const char* kBridgeScheme = "ipc";

// Registers both schemes on the context; call before the first load.
void register_schemes(WebKitWebContext* context, GtkApp& app);

// "scheme://host[:port]" of a URI; empty when it has none.
std::string origin_of(std::string_view uri);

}  // namespace pagewren::runtime::gtk
