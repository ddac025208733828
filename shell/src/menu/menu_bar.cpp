/*
 * Builds the one menu bar and routes its clicks. The bar always holds the application menu first,
 * then the document menus, then the window menu. Document menus come from a parsed description:
 * each entry becomes a separator, a nested submenu, an item served by a platform role, or a custom
 * item whose id is what a click sends. The recent-documents submenu keeps its id so
 * show_recent_documents can fill its head from Host's recent list, with names shortened in the
 * middle. route_menu_event handles "quit" itself and emits every other id to the last focused
 * window.
 */
#include "menu/menu_bar.h"

#include <array>
#include <string_view>
#include <utility>

#include "base/fatal.h"
#include "context/app_context.h"
#include "host/close_quit.h"
#include "host/host.h"

namespace pagewren {

namespace {

using runtime::MenuItem;
using runtime::SystemRole;


// The only id route_menu_event handles itself instead of forwarding it to a window.
constexpr std::string_view kQuitId = "quit";
constexpr std::string_view kQuitAccelerator = "CmdOrCtrl+Q";
constexpr std::string_view kMenuCommandEvent = "native-menu-command";
// assemble_menu_bar stops the program through fatal unless there are exactly this many document
// menus.
constexpr std::size_t kDocumentMenuCount = 9;

namespace text {
constexpr std::string_view kAbout = "Pagewren 정보";
constexpr std::string_view kHide = "Pagewren 가리기";
constexpr std::string_view kHideOthers = "기타 가리기";
constexpr std::string_view kShowAll = "모두 보기";
constexpr std::string_view kQuit = "Pagewren 종료";
constexpr std::string_view kWindowMenu = "창";
constexpr std::string_view kMinimize = "윈도우 축소";
constexpr std::string_view kZoom = "확대/축소";
constexpr std::string_view kBringAllToFront = "모두 앞으로 가져오기";

constexpr std::string_view kEntryWithoutId =
    "생성된 메뉴 항목엔 id 가 있다(document-menu.generated.json)";
constexpr std::string_view kEntryWithoutTitle =
    "생성된 메뉴 항목엔 title 이 있다(document-menu.generated.json)";
constexpr std::string_view kWrongMenuCount =
    "문서 메뉴는 늘 아홉 개다(파일·편집·보기·입력·서식·쪽·보안·도구·표 — "
    "document-menu.generated.json)";
}  // namespace text

// The description's ids that the platform's own actions serve.
constexpr std::array<std::pair<std::string_view, SystemRole>, 7> kSystemIds{{
    {"편집›되돌리기", SystemRole::Undo},
    {"편집›다시 실행", SystemRole::Redo},
    {"편집›오려 두기", SystemRole::Cut},
    {"편집›복사하기", SystemRole::Copy},
    {"편집›붙이기", SystemRole::Paste},
    {"편집›모두 선택", SystemRole::SelectAll},
    {"보기›전체 화면", SystemRole::FullScreen},
}};

// Linear search over the seven pairs; an id that is not listed gives nullopt, and menu_item_of
// then makes it a custom item.
std::optional<SystemRole> system_role_of(std::string_view id) {
  for (const auto& [system_id, role] : kSystemIds) {
    if (system_id == id) return role;
  }
  return std::nullopt;
}

MenuItem separator() { return MenuItem{.kind = MenuItem::Kind::Separator}; }

MenuItem system_item(SystemRole role, std::string_view title) {
  return MenuItem{.kind = MenuItem::Kind::System, .title = std::string(title), .role = role};
}

MenuItem custom_item(std::string id, std::string title) {
  return MenuItem{.kind = MenuItem::Kind::Custom, .id = std::move(id), .title = std::move(title)};
}

MenuItem submenu(std::string_view title, std::vector<MenuItem> children) {
  return MenuItem{.kind = MenuItem::Kind::Submenu,
                  .title = std::string(title),
                  .children = std::move(children)};
}

// The checks run in order: a separator entry needs neither id nor title, and any other entry
// missing either one is fatal. An entry with items recurses through build_menu_items. Only the
// recent submenu keeps its id on the result, which is what set_submenu_head looks it up by. Leaf
// ids listed in kSystemIds become platform-role items with the entry's title.
MenuItem menu_item_of(runtime::App& app, const RawEntry& entry) {
  if (entry.separator) return separator();
  if (!entry.id) fatal(text::kEntryWithoutId);
  if (!entry.title) fatal(text::kEntryWithoutTitle);
  if (entry.items) {
    MenuItem menu = submenu(*entry.title, build_menu_items(app, *entry.items));
    if (*entry.id == kRecentMenuId) menu.id = *entry.id;
    return menu;
  }
  if (auto role = system_role_of(*entry.id)) return system_item(*role, *entry.title);
  return custom_item(*entry.id, *entry.title);
}

// Quit is a custom item rather than a platform role, so its click comes back as the id "quit" and
// runs request_quit through route_menu_event.
MenuItem app_menu() {
  MenuItem about = system_item(SystemRole::About, text::kAbout);
  about.about = runtime::AboutInfo{std::string(kProductName), std::string(kVersion)};
  MenuItem quit = custom_item(std::string(kQuitId), std::string(text::kQuit));
  quit.accelerator = std::string(kQuitAccelerator);
  return submenu(kProductName, {
                               std::move(about),
                               separator(),
                               system_item(SystemRole::Hide, text::kHide),
                               system_item(SystemRole::HideOthers, text::kHideOthers),
                               system_item(SystemRole::ShowAll, text::kShowAll),
                               separator(),
                               std::move(quit),
                           });
}

MenuItem window_menu() {
  MenuItem menu = submenu(text::kWindowMenu, {
                                                 system_item(SystemRole::Minimize, text::kMinimize),
                                                 system_item(SystemRole::Zoom, text::kZoom),
                                                 separator(),
                                                 system_item(SystemRole::BringAllToFront,
                                                             text::kBringAllToFront),
                                             });
  menu.id = std::string(runtime::kWindowMenuId);
  return menu;
}

// One submenu per described menu, in the description's order; the count is checked only later, in
// assemble_menu_bar.
std::vector<MenuItem> document_menus_of(runtime::App& app, const RawSpec& description) {
  std::vector<MenuItem> menus;
  menus.reserve(description.menus.size());
  for (const auto& menu : description.menus) menus.push_back(build_document_submenu(app, menu));
  return menus;
}

// Reserves two slots beyond the document menus for the fixed application and window menus, so nine
// document menus give eleven submenus.
runtime::MenuBar assemble_menu_bar(std::vector<MenuItem> document_menus) {
  if (document_menus.size() != kDocumentMenuCount) {
    fatal(text::kWrongMenuCount, std::to_string(document_menus.size()) + " 개, " +
                                     std::to_string(kDocumentMenuCount) + " 개여야 해요");
  }
  runtime::MenuBar bar;
  bar.submenus.reserve(document_menus.size() + 2);
  bar.submenus.push_back(app_menu());
  for (auto& menu : document_menus) bar.submenus.push_back(std::move(menu));
  bar.submenus.push_back(window_menu());
  return bar;
}

// UTF-8 continuation bytes have the form 10xxxxxx; any other byte begins a character.
bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The byte offsets at which each character starts, and the end.
std::vector<std::size_t> character_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (starts_character(text[i])) starts.push_back(i);
  }
  // A text that opens with a continuation byte still gets offset 0, so that partial sequence
  // counts as one character; an empty text ends up as {0, 0}, which is zero characters.
  if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
  // The closing end offset lets starts[i + 1] end the i-th character and makes size() - 1 the
  // character count.
  starts.push_back(text.size());
  return starts;
}

}  // namespace

// Keeps limit - 1 whole characters around the ellipsis, with the smaller half at the head. For a
// 60-character name and limit 50: kept is 49, head 24, tail 25, giving 24 characters, "…" and the
// last 25, which is 50 in all. The cuts fall on character starts, so no UTF-8 sequence is split.
std::string shortened_name(std::string_view name, std::size_t limit) {
  constexpr std::string_view kEllipsis = "…";
  const std::vector<std::size_t> starts = character_starts(name);
  const std::size_t characters = starts.size() - 1;
  // A name within the limit, or any name when the limit is below 3, comes back whole.
  if (characters <= limit || limit < 3) return std::string(name);
  const std::size_t kept = limit - 1;
  const std::size_t head = kept / 2;
  const std::size_t tail = kept - head;
  std::string shortened(name.substr(0, starts[head]));
  shortened += kEllipsis;
  shortened += name.substr(starts[characters - tail]);
  return shortened;
}

std::vector<MenuItem> recent_menu_items(const std::vector<RecentEntry>& entries) {
  std::vector<MenuItem> items;
  items.reserve(entries.size());
  for (const RecentEntry& entry : entries) {
    // A click on this item sends "recent:" plus the key, which route_menu_event forwards to the
    // focused window like any other custom id; the tooltip is the key itself.
    MenuItem item = custom_item(std::string(kRecentItemPrefix) + entry.key, shortened_name(entry.name));
    item.tooltip = entry.key;
    items.push_back(std::move(item));
  }
  return items;
}

// The list is read again after it is shown: a change that raced with this
// one may have been shown before it, so the newest list is shown last.
void show_recent_documents(runtime::App& app) {
  Host& host = app.state<Host>();
  std::vector<RecentEntry> shown = host.recent_list();
  for (;;) {
    // A false result from set_submenu_head ends the loop without a re-read.
    if (!app.set_submenu_head(kRecentMenuId, recent_menu_items(shown))) return;
    std::vector<RecentEntry> now = host.recent_list();
    // Stops only once the list read after showing matches the list just shown; otherwise the newer
    // list is shown and checked again.
    if (now == shown) return;
    shown = std::move(now);
  }
}

runtime::MenuBar build_menu_bar(runtime::App& app) {
  // Uses the compiled-in description that parse_document_menu gives.
  return assemble_menu_bar(build_document_menus(app));
}

runtime::MenuBar build_menu_bar(runtime::App& app, const RawSpec& description) {
  return assemble_menu_bar(document_menus_of(app, description));
}

std::vector<MenuItem> build_menu_items(runtime::App& app, const std::vector<RawEntry>& entries) {
  std::vector<MenuItem> items;
  items.reserve(entries.size());
  for (const auto& entry : entries) items.push_back(menu_item_of(app, entry));
  return items;
}

std::vector<MenuItem> build_document_menus(runtime::App& app) {
  return document_menus_of(app, parse_document_menu());
}

MenuItem build_document_submenu(runtime::App& app, const RawMenu& menu) {
  return submenu(menu.title, build_menu_items(app, menu.items));
}

// The id is taken by value so it can be moved into the event's Json payload.
void route_menu_event(runtime::App& app, std::string id) {
  if (id == kQuitId) {
    request_quit(app);
    return;
  }
  const auto label = app.state<Host>().last_focused();
  // With no focused window the click is dropped; the result of emit_to is ignored as well.
  if (!label) return;
  (void)app.emit_to(*label, kMenuCommandEvent, runtime::Json(std::move(id)));
}

}  // namespace pagewren
