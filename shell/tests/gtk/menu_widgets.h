#pragma once
// A menu as the user reads it: the widgets of a shown menu shell, by text.
#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

namespace pagewren::testing {

inline std::vector<GtkWidget*> children_of(GtkWidget* container) {
  std::vector<GtkWidget*> result;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* each = list; each; each = each->next) result.push_back(GTK_WIDGET(each->data));
  g_list_free(list);
  return result;
}

inline GtkLabel* label_in(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return GTK_LABEL(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  for (GtkWidget* child : children_of(widget)) {
    if (GtkLabel* label = label_in(child)) return label;
  }
  return nullptr;
}

// Each visible entry's text, "---" for a separator line.
inline std::string shown(GtkWidget* item) {
  if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "---";
  GtkLabel* label = label_in(item);
  return label ? gtk_label_get_text(label) : "";
}

inline std::vector<std::string> shown_entries(GtkWidget* shell) {
  std::vector<std::string> result;
  for (GtkWidget* item : children_of(shell)) {
    if (gtk_widget_get_visible(item)) result.push_back(shown(item));
  }
  return result;
}

// The visible entry that reads `text`, or null.
inline GtkWidget* find_entry(GtkWidget* shell, std::string_view text) {
  for (GtkWidget* item : children_of(shell)) {
    if (gtk_widget_get_visible(item) && shown(item) == text) return item;
  }
  return nullptr;
}

}  // namespace pagewren::testing
