#pragma once
// The two schemes of the web context: "pagewren" serves the asset table,
// "ipc" carries the page's command calls.
#include <webkit2/webkit2.h>

#include "runtime/gtk/uri_origin.h"

#include <string>
#include <string_view>

namespace pagewren::runtime::gtk {

class GtkApp;

inline constexpr const char* kAssetScheme = "pagewren";
inline constexpr const char* kBridgeScheme = "ipc";
// The header the bridge script marks each of its calls with (bridge_script.js).
inline constexpr const char* kCallMarkHeader = "X-Pagewren-Call";

// Registers both schemes on the context; call before the first load.
void register_schemes(WebKitWebContext* context, GtkApp& app);

}  // namespace pagewren::runtime::gtk
