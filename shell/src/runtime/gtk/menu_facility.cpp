// The application's one menu model, shown as a menu bar inside every window.
//
// The bar is a widget per window (gtk_menu_bar_new_from_model), not the
// application menubar: GTK turns the accelerators of an application menubar
// into window shortcuts, which would take Ctrl+C/Z/V away from the page. The
// only shortcuts are the ones registered for custom items with an
// accelerator (Ctrl+Q for quitting).
#include <list>
#include <map>
#include <optional>
#include <utility>

#include "runtime/gtk/facilities.h"
#include "runtime/gtk/menu_accelerator.h"

namespace pagewren::runtime::gtk {
namespace {

// A deleter for GObject-owning pointers that tolerates null, so an empty GObjectPtr can be reset
// or destroyed.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Application actions. Custom items carry their id as the string target, so
// an id may hold any text ("›", blanks, "/") without becoming an action name.
constexpr char kClickAction[] = "menu";
// Bound to disabled items. The action is added disabled, so GTK shows those items insensitive.
constexpr char kDisabledAction[] = "menu-off";
constexpr char kRoleAction[] = "menu-role";
// Box data that marks a content box as already holding a bar, so a window never gets two.
constexpr char kBarKey[] = "pagewren-menu-bar";
constexpr char kAccelAttribute[] = "accel";  // the accelerator a menu item shows

std::string app_action(const char* name) { return std::string("app.") + name; }

struct RoleName {
  SystemRole role;
  const char* name;
};
// The wire name of each role, used as the string target of the role action and read back by
// role_named.
constexpr RoleName kRoleNames[] = {
    {SystemRole::About, "about"},
    {SystemRole::Hide, "hide"},
    {SystemRole::HideOthers, "hide-others"},
    {SystemRole::ShowAll, "show-all"},
    {SystemRole::Minimize, "minimize"},
    {SystemRole::Zoom, "zoom"},
    {SystemRole::BringAllToFront, "bring-all-to-front"},
    {SystemRole::Undo, "undo"},
    {SystemRole::Redo, "redo"},
    {SystemRole::Cut, "cut"},
    {SystemRole::Copy, "copy"},
    {SystemRole::Paste, "paste"},
    {SystemRole::SelectAll, "select-all"},
    {SystemRole::FullScreen, "full-screen"},
};

// A role missing from the table yields "", which role_named matches to nothing, so clicking such
// an item does nothing.
const char* role_name(SystemRole role) {
  for (const auto& entry : kRoleNames) {
    if (entry.role == role) return entry.name;
  }
  return "";
}

std::optional<SystemRole> role_named(std::string_view name) {
  for (const auto& entry : kRoleNames) {
    if (entry.name == name) return entry.role;
  }
  return std::nullopt;
}

// Only the six editing roles map to a WebKit command; every other role gives null.
const char* editing_command(SystemRole role) {
  switch (role) {
    case SystemRole::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case SystemRole::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case SystemRole::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case SystemRole::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case SystemRole::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case SystemRole::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
  }
}

// Menu labels read "_" as a mnemonic mark; titles are shown as they stand.
std::string menu_label(std::string_view title) {
  // Doubles each underscore so GTK shows it literally: "Save_As" becomes "Save__As".
  std::string label;
  for (char c : title) {
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using OwnedString = std::unique_ptr<char, GFree>;
struct GVariantUnref {
  void operator()(GVariant* value) const {
    if (value) g_variant_unref(value);
  }
};

// The item's action with its target, as GTK's accelerator table names it.
std::string detailed_action(GMenuItem* item) {
  // Reads the item's action name and target back from the menu item. GTK's accelerator table is
  // keyed by the name printed together with its target, so each custom item's shortcut fires that
  // item's id.
  char* action = nullptr;
  g_menu_item_get_attribute(item, G_MENU_ATTRIBUTE_ACTION, "s", &action);
  OwnedString owned_action(action);
  std::unique_ptr<GVariant, GVariantUnref> target(
      g_menu_item_get_attribute_value(item, G_MENU_ATTRIBUTE_TARGET, nullptr));
  return OwnedString(g_action_print_detailed_name(action, target.get())).get();
}

// False while the window has no GdkWindow yet, for example before it is realized.
bool has_state(GtkWindow* window, GdkWindowState state) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  return native && (gdk_window_get_state(native) & state);
}

// The list from GTK is freed here, but the widgets in it are not referenced, so the result is only
// good while the container holds them.
std::vector<GtkWidget*> children_of(GtkWidget* container) {
  std::vector<GtkWidget*> result;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* each = list; each; each = each->next) result.push_back(GTK_WIDGET(each->data));
  g_list_free(list);
  return result;
}

// The shell's nth menu item, counting no separator lines.
GtkMenuItem* nth_item(GtkWidget* shell, std::size_t n) {
  for (GtkWidget* child : children_of(shell)) {
    if (!GTK_IS_MENU_ITEM(child) || GTK_IS_SEPARATOR_MENU_ITEM(child)) continue;
    if (n-- == 0) return GTK_MENU_ITEM(child);
  }
  return nullptr;
}

}  // namespace

// Owns everything the facility registers on the application and undoes it on destruction.
// build_bar fills accels, heads and about_info; install then registers actions and attaches the
// bars.
struct MenuFacility::Impl {
  struct Accel {
    std::string detailed_action;
    std::string accel;
  };
  // One step from a menu shell to one of its items: the item's place among
  // the shell's own items, after the head items of the submenu `head_of`.
  struct Step {
    // Counts only the non-separator items of the containing submenu's own children, excluding any
    // head items.
    std::size_t index;
    // The id of the containing submenu, or empty at bar level. When set, the current head size is
    // added at lookup time, so a later set_head does not invalidate stored paths.
    std::string head_of;
  };
  using Path = std::vector<Step>;
  // The first section of a submenu with an id, filled at run time.
  struct Head {
    GObjectPtr<GMenu> section;
    Path path;  // from the bar to the submenu's item
    // One entry per head item; its size is also the number of head items that submenu_at skips.
    std::vector<std::optional<std::string>> tooltips;
  };

  // A held reference, so the application outlives the actions and accelerators the destructor
  // removes from it.
  GObjectPtr<GtkApplication> application;
  WindowDirectory windows;
  GObjectPtr<GMenu> model;
  std::function<void(std::string)> on_click;
  std::vector<GObjectPtr<GSimpleAction>> actions;
  std::vector<Accel> accels;
  std::optional<AboutInfo> about_info;
  // Keyed by submenu id, with std::less<> so lookups take a string_view without copying.
  std::map<std::string, Head, std::less<>> heads;
  // A std::list because GTK writes null into each slot when a box dies. List nodes keep their
  // addresses while other nodes are added or removed.
  std::list<GtkBox*> pending;    // weak pointers: boxes attached before the install
  std::list<GtkWidget*> bars;    // weak pointers: every window's bar
  GtkWidget* about = nullptr;    // weak pointer: the open about dialog

  Impl(GtkApplication* app, WindowDirectory directory)
      : application(GTK_APPLICATION(g_object_ref(app))), windows(std::move(directory)) {}

  // The weak pointers must be detached first, since the slots die with this object and GTK would
  // otherwise null freed memory later. Actions are disconnected and removed so the application
  // cannot call into a freed Impl.
  ~Impl() {
    for (GtkBox*& box : pending) {
      if (box) g_object_remove_weak_pointer(G_OBJECT(box), reinterpret_cast<gpointer*>(&box));
    }
    for (GtkWidget*& bar : bars) {
      if (bar) g_object_remove_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&bar));
    }
    if (about) {
      g_object_remove_weak_pointer(G_OBJECT(about), reinterpret_cast<gpointer*>(&about));
    }
    const char* none[] = {nullptr};
    for (const Accel& accel : accels) {
      gtk_application_set_accels_for_action(application.get(), accel.detailed_action.c_str(), none);
    }
    for (const auto& action : actions) {
      g_signal_handlers_disconnect_by_data(action.get(), this);
      g_action_map_remove_action(G_ACTION_MAP(application.get()),
                                 g_action_get_name(G_ACTION(action.get())));
    }
  }

  // A submenu's model: one section per run of items between separators,
  // after an empty head section when the submenu has an id.
  Result<GObjectPtr<GMenu>> build_submenu(const MenuItem& submenu, const Path& path) {
    // Example: children [A, separator, B, C] give sections {A} and {B, C}, preceded by an empty
    // head section when the submenu has an id. A trailing separator leaves an empty last section.
    GObjectPtr<GMenu> menu(g_menu_new());
    if (!submenu.id.empty()) {
      GObjectPtr<GMenu> head(g_menu_new());
      g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(head.get()));
      // The head is created empty so set_head can fill it later. A duplicate id replaces the
      // earlier entry, so only the last submenu with that id can be set.
      heads.insert_or_assign(submenu.id, Head{std::move(head), path, {}});
    }
    GObjectPtr<GMenu> section(g_menu_new());
    std::size_t index = 0;
    for (const MenuItem& child : submenu.children) {
      if (child.kind == MenuItem::Kind::Separator) {
        g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
        section.reset(g_menu_new());
        continue;
      }
      Path child_path = path;
      child_path.push_back({index++, submenu.id});
      // Stops at the first failing child. The partly filled accels and heads are cleared by
      // install.
      if (Status appended = append(section.get(), child, child_path); !appended) {
        return err(appended.error());
      }
    }
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
    return menu;
  }

  Status append(GMenu* menu, const MenuItem& item, const Path& path) {
    switch (item.kind) {
      case MenuItem::Kind::Submenu: {
        auto submenu = build_submenu(item, path);
        if (!submenu) return err(submenu.error());
        g_menu_append_submenu(menu, menu_label(item.title).c_str(), G_MENU_MODEL(submenu->get()));
        return {};
      }
      case MenuItem::Kind::Custom: return append_custom(menu, item);
      case MenuItem::Kind::System: return append_system(menu, item);
      // Separators are handled inside build_submenu, so one at bar level is dropped.
      case MenuItem::Kind::Separator: return {};  // only between the items of a submenu
    }
    return {};
  }

  Status append_custom(GMenu* menu, const MenuItem& item) {
    // The id becomes a GVariant string, which must be valid UTF-8.
    if (!g_utf8_validate(item.id.data(), static_cast<gssize>(item.id.size()), nullptr)) {
      return err("메뉴 항목의 id 가 UTF-8 이 아니다: " + item.title);
    }
    std::optional<std::string> accel;
    if (item.accelerator) {
      auto translated = gtk_accelerator(*item.accelerator);
      if (!translated) return err(translated.error());
      accel = std::move(*translated);
    }
    // The shortcut is translated before anything is built, so a bad accelerator adds nothing to
    // the menu.
    const std::string action = app_action(item.enabled ? kClickAction : kDisabledAction);
    GObjectPtr<GMenuItem> entry(g_menu_item_new(menu_label(item.title).c_str(), nullptr));
    g_menu_item_set_action_and_target_value(entry.get(), action.c_str(),
                                            g_variant_new_string(item.id.c_str()));
    if (accel) {
      g_menu_item_set_attribute(entry.get(), kAccelAttribute, "s", accel->c_str());
      // Only recorded here; register_actions hands it to GTK during install.
      accels.push_back({detailed_action(entry.get()), *accel});
    }
    g_menu_append_item(menu, entry.get());
    return {};
  }

  Status append_system(GMenu* menu, const MenuItem& item) {
    // Only the first About item that carries info supplies the dialog's name and version.
    if (item.role == SystemRole::About && item.about && !about_info) about_info = item.about;
    GObjectPtr<GMenuItem> entry(g_menu_item_new(menu_label(item.title).c_str(), nullptr));
    g_menu_item_set_action_and_target_value(entry.get(), app_action(kRoleAction).c_str(),
                                            g_variant_new_string(role_name(item.role)));
    g_menu_append_item(menu, entry.get());
    return {};
  }

  Result<GObjectPtr<GMenu>> build_bar(const MenuBar& bar) {
    GObjectPtr<GMenu> menu(g_menu_new());
    for (std::size_t i = 0; i < bar.submenus.size(); ++i) {
      // Each top-level submenu starts its path with its bar position and no head shift.
      if (Status appended = append(menu.get(), bar.submenus[i], Path{{i, {}}}); !appended) {
        return err(appended.error());
      }
    }
    return menu;
  }

  Status set_head(std::string_view submenu_id, const std::vector<MenuItem>& items) {
    // Heads exist only after a successful install.
    if (!model) return err("메뉴 막대가 아직 없어요");
    auto found = heads.find(submenu_id);
    if (found == heads.end()) return err("그런 하위 메뉴가 없어요: " + std::string(submenu_id));
    for (const MenuItem& item : items) {
      // Every item is checked before the old head is cleared, so a rejected list leaves the
      // previous head in place.
      if (item.kind != MenuItem::Kind::Custom || item.accelerator) {
        return err("하위 메뉴 머리엔 단축키 없는 일반 항목만 와요: " + item.title);
      }
      if (!g_utf8_validate(item.id.data(), static_cast<gssize>(item.id.size()), nullptr)) {
        return err("메뉴 항목의 id 가 UTF-8 이 아니다: " + item.title);
      }
    }
    Head& head = found->second;
    // GTK remakes the head's items of every bar as the section changes.
    g_menu_remove_all(head.section.get());
    // The tooltips are rebuilt alongside the items so their count always equals the head's item
    // count.
    head.tooltips.clear();
    for (const MenuItem& item : items) {
      (void)append_custom(head.section.get(), item);
      head.tooltips.push_back(item.tooltip);
    }
    for (GtkWidget* bar : bars) {
      if (bar) show_tooltips(bar, head);
    }
    return {};
  }

  // Walks the menu widgets one step at a time and returns the submenu under the path's last item,
  // or null when a step finds no item or no submenu.
  GtkWidget* submenu_at(GtkWidget* bar, const Path& path) const {
    GtkWidget* shell = bar;
    for (const Step& step : path) {
      std::size_t index = step.index;
      if (!step.head_of.empty()) {
        if (auto parent = heads.find(step.head_of); parent != heads.end()) {
          // Example: if submenu "file" has a two-item head, its own item at index 2 is the fifth
          // non-separator widget, so nth_item is asked for index 4.
          index += parent->second.tooltips.size();
        }
      }
      GtkMenuItem* item = nth_item(shell, index);
      if (!item) return nullptr;
      shell = gtk_menu_item_get_submenu(item);
      if (!shell) return nullptr;
    }
    return shell;
  }

  // Menu models carry no tooltips: they go on the widgets the bar made.
  void show_tooltips(GtkWidget* bar, const Head& head) const {
    GtkWidget* submenu = submenu_at(bar, head.path);
    if (!submenu) return;
    for (std::size_t i = 0; i < head.tooltips.size(); ++i) {
      // Head items come first in the submenu, so the head's i-th tooltip belongs to the i-th item.
      GtkMenuItem* item = nth_item(submenu, i);
      if (!item) return;
      const auto& tooltip = head.tooltips[i];
      gtk_widget_set_tooltip_text(GTK_WIDGET(item), tooltip ? tooltip->c_str() : nullptr);
    }
  }

  // The string parameter type carries the item id or role name. The Impl is passed as signal data,
  // which the destructor disconnects by.
  void add_action(const char* name, GCallback activate, bool enabled) {
    GObjectPtr<GSimpleAction> action(g_simple_action_new(name, G_VARIANT_TYPE_STRING));
    g_simple_action_set_enabled(action.get(), enabled);
    if (activate) g_signal_connect(action.get(), "activate", activate, this);
    g_action_map_add_action(G_ACTION_MAP(application.get()), G_ACTION(action.get()));
    actions.push_back(std::move(action));
  }

  void register_actions() {
    add_action(kClickAction, G_CALLBACK(on_click_activate), true);
    add_action(kRoleAction, G_CALLBACK(on_role_activate), true);
    add_action(kDisabledAction, nullptr, false);
    for (const Accel& accel : accels) {
      // One accelerator per action, in a null-terminated list as GTK expects.
      const char* list[] = {accel.accel.c_str(), nullptr};
      gtk_application_set_accels_for_action(application.get(), accel.detailed_action.c_str(), list);
    }
  }

  void attach_now(GtkBox* content) {
    if (g_object_get_data(G_OBJECT(content), kBarKey)) return;
    // Every window's bar is made from the one shared model, so changes to a head show up in all
    // bars.
    GtkWidget* bar = gtk_menu_bar_new_from_model(G_MENU_MODEL(model.get()));
    gtk_box_pack_start(content, bar, FALSE, FALSE, 0);
    // Moved to the front so the bar sits above content that was packed earlier.
    gtk_box_reorder_child(content, bar, 0);
    gtk_widget_show(bar);
    g_object_set_data(G_OBJECT(content), kBarKey, bar);
    GtkWidget*& slot = bars.emplace_back(bar);
    g_object_add_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&slot));
    // Drops the slots of bars that have since been destroyed.
    bars.remove(nullptr);
    // A new bar's widgets have no tooltips yet.
    for (const auto& [id, head] : heads) show_tooltips(bar, head);
  }

  void attach_pending() {
    for (GtkBox*& box : pending) {
      if (!box) continue;
      // Detached before clear() frees the slot, so GTK never writes into a freed node.
      g_object_remove_weak_pointer(G_OBJECT(box), reinterpret_cast<gpointer*>(&box));
      attach_now(box);
    }
    pending.clear();
  }

  static void on_click_activate(GSimpleAction*, GVariant* parameter, gpointer data) {
    // A copy: the click may end the application and this facility with it.
    auto click = static_cast<Impl*>(data)->on_click;
    // The parameter is always a string, because the action was created with that type.
    if (click) click(g_variant_get_string(parameter, nullptr));
  }

  static void on_role_activate(GSimpleAction*, GVariant* parameter, gpointer data) {
    if (auto role = role_named(g_variant_get_string(parameter, nullptr))) {
      static_cast<Impl*>(data)->perform(*role);
    }
  }

  GtkWindow* focused() const { return windows.focused_window ? windows.focused_window() : nullptr; }
  std::vector<GtkWindow*> all() const {
    return windows.all_windows ? windows.all_windows() : std::vector<GtkWindow*>{};
  }

  // The application's own windows stand for the application: "hide" iconifies
  // them all, "show all" deiconifies and presents them all, and "hide others"
  // does nothing, as there are no other applications to hide.
  void perform(SystemRole role) {
    // May be null; each branch below copes with a missing window.
    GtkWindow* window = focused();
    switch (role) {
      case SystemRole::Undo:
      case SystemRole::Redo:
      case SystemRole::Cut:
      case SystemRole::Copy:
      case SystemRole::Paste:
      case SystemRole::SelectAll: edit(window, editing_command(role)); return;
      case SystemRole::FullScreen: toggle_full_screen(window); return;
      case SystemRole::Minimize:
        if (window) gtk_window_iconify(window);
        return;
      case SystemRole::Zoom: toggle_maximized(window); return;
      case SystemRole::BringAllToFront: present_all(window); return;
      case SystemRole::About: show_about(window); return;
      case SystemRole::Hide:
        for (GtkWindow* each : all()) gtk_window_iconify(each);
        return;
      case SystemRole::HideOthers: return;
      case SystemRole::ShowAll:
        for (GtkWindow* each : all()) gtk_window_deiconify(each);
        present_all(window);
        return;
    }
  }

  // Does nothing without a window, without a view_of lookup, or when the window has no web view.
  void edit(GtkWindow* window, const char* command) {
    if (!window || !windows.view_of) return;
    if (WebKitWebView* view = windows.view_of(window)) {
      webkit_web_view_execute_editing_command(view, command);
    }
  }

  static void toggle_full_screen(GtkWindow* window) {
    if (!window) return;
    if (has_state(window, GDK_WINDOW_STATE_FULLSCREEN)) {
      gtk_window_unfullscreen(window);
    } else {
      gtk_window_fullscreen(window);
    }
  }

  static void toggle_maximized(GtkWindow* window) {
    if (!window) return;
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
  }

  // The focused window last, so it stays in front and keeps the focus.
  void present_all(GtkWindow* window) {
    for (GtkWindow* each : all()) {
      if (each != window) gtk_window_present(each);
    }
    if (window) gtk_window_present(window);
  }

  // Only one dialog at a time: a second request just raises the open one.
  void show_about(GtkWindow* parent) {
    if (about) {
      gtk_window_present(GTK_WINDOW(about));
      return;
    }
    about = gtk_about_dialog_new();
    // GTK nulls `about` when the dialog is destroyed, so the next request builds a new one.
    g_object_add_weak_pointer(G_OBJECT(about), reinterpret_cast<gpointer*>(&about));
    GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(about);
    if (about_info) {
      gtk_about_dialog_set_program_name(dialog, about_info->name.c_str());
      gtk_about_dialog_set_version(dialog, about_info->version.c_str());
    }
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(about), parent);
    // Any response, including close, destroys the dialog.
    g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(about);
  }
};

MenuFacility::MenuFacility(GtkApplication* application, WindowDirectory windows)
    : impl_(std::make_unique<Impl>(application, std::move(windows))) {}

MenuFacility::~MenuFacility() = default;

Status MenuFacility::install(const MenuBar& bar, std::function<void(std::string id)> on_click) {
  // Only one install is allowed; a failed one leaves model unset, so it may be retried.
  if (impl_->model) return err("메뉴 막대는 이미 설치되었다");
  auto model = impl_->build_bar(bar);
  if (!model) {
    // Clears what the failed build partly recorded, so a retry starts clean.
    impl_->accels.clear();
    impl_->about_info.reset();
    impl_->heads.clear();
    return err(model.error());
  }
  impl_->model = std::move(*model);
  impl_->on_click = std::move(on_click);
  // Runs after the build because the build collects the accelerators it registers.
  impl_->register_actions();
  // attach_now needs the model, so the pending boxes wait until it is set.
  impl_->attach_pending();
  return {};
}

Status MenuFacility::set_head(std::string_view submenu_id, const std::vector<MenuItem>& items) {
  return impl_->set_head(submenu_id, items);
}

void MenuFacility::attach(GtkWindow*, GtkBox* content) {
  if (impl_->model) {
    impl_->attach_now(content);
    return;
  }
  // Until install, the box is only remembered. The weak pointer nulls the slot if the box dies
  // first.
  GtkBox*& slot = impl_->pending.emplace_back(content);
  g_object_add_weak_pointer(G_OBJECT(content), reinterpret_cast<gpointer*>(&slot));
}

}  // namespace pagewren::runtime::gtk
