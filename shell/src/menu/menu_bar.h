#pragma once
// The one application-wide menu bar and its click routing.
#include <string>
#include <vector>

#include "base/result.h"
#include "document_menu/document_menu.h"
#include "recent/recent_store.h"
#include "runtime/runtime.h"

namespace pagewren {

// The submenu that lists the recent documents above its own items.
inline constexpr std::string_view kRecentMenuId = "파일›최근 사용 문서";
// A recent entry's item sends this followed by the entry's key.
inline constexpr std::string_view kRecentItemPrefix = "recent:";
// How many characters of a document's name an item shows.
inline constexpr std::size_t kRecentNameLimit = 50;

runtime::MenuBar build_menu_bar(runtime::App& app);
// The same bar around the menus of a given description instead of the
// compiled-in one.
runtime::MenuBar build_menu_bar(runtime::App& app, const RawSpec& description);
std::vector<runtime::MenuItem> build_menu_items(runtime::App& app,
                                                const std::vector<RawEntry>& entries);
std::vector<runtime::MenuItem> build_document_menus(runtime::App& app);
runtime::MenuItem build_document_submenu(runtime::App& app, const RawMenu& menu);

// The name with its middle replaced by "…" when it has more than `limit`
// characters; `limit` characters then.
std::string shortened_name(std::string_view name, std::size_t limit = kRecentNameLimit);
// One item per entry, in the list's order (newest first): its name, shortened,
// with the full path as tooltip.
std::vector<runtime::MenuItem> recent_menu_items(const std::vector<RecentEntry>& entries);
// Shows the recent list as it is now in every window's recent submenu.
void show_recent_documents(runtime::App& app);

// "quit" runs the quit protocol; any other id goes to the last focused window.
void route_menu_event(runtime::App& app, std::string id);

}  // namespace pagewren
