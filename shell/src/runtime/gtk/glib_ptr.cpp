/*
 * Converts a GLib error into a Status, prefixing its text with what was being done.
 */
#include "runtime/gtk/glib_ptr.h"

#include <string>

namespace pagewren::runtime::gtk {

Status status_from(GError* error, std::string_view doing) {
  if (!error) return {};
  // Owning the error here frees it on return.
  GErrorPtr owned(error);
  std::string message(doing);
  if (!message.empty()) message += ": ";
  message += owned->message ? owned->message : "";
  return err(std::move(message));
}

}  // namespace pagewren::runtime::gtk
