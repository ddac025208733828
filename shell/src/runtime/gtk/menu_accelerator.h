#pragma once
// Menu accelerators in the shell's own syntax ("CmdOrCtrl+Q") as GTK
// accelerator strings ("<Primary>q").
#include <string>
#include <string_view>

#include "base/result.h"

namespace pagewren::runtime::gtk {

// An error for an unknown modifier, a missing key or a key GTK cannot parse.
Result<std::string> gtk_accelerator(std::string_view accelerator);

}  // namespace pagewren::runtime::gtk
