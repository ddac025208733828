#pragma once
// The file chooser that is open among the toplevels, if any.
#include <gtk/gtk.h>

namespace pagewren::testing {

inline GtkFileChooserDialog* open_chooser() {
  GtkFileChooserDialog* found = nullptr;
  GList* list = gtk_window_list_toplevels();
  for (GList* each = list; each; each = each->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(each->data)) found = GTK_FILE_CHOOSER_DIALOG(each->data);
  }
  g_list_free(list);
  return found;
}

}  // namespace pagewren::testing
