#pragma once
// The one application-wide menu bar and its click routing.
#include <string>
#include <vector>

#include "base/result.h"
#include "document_menu/document_menu.h"
#include "runtime/runtime.h"

namespace pagewren {

runtime::MenuBar build_menu_bar(runtime::App& app);
// The same bar around the menus of a given description instead of the
// compiled-in one.
runtime::MenuBar build_menu_bar(runtime::App& app, const RawSpec& description);
std::vector<runtime::MenuItem> build_menu_items(runtime::App& app,
                                                const std::vector<RawEntry>& entries);
std::vector<runtime::MenuItem> build_document_menus(runtime::App& app);
runtime::MenuItem build_document_submenu(runtime::App& app, const RawMenu& menu);

// "quit" runs the quit protocol; any other id goes to the last focused window.
void route_menu_event(runtime::App& app, std::string id);

}  // namespace pagewren
