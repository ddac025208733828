#pragma once
// The desktop runtime over GTK 3 and WebKitGTK 4.1.
#include <memory>

#include "runtime/runtime.h"

namespace pagewren::runtime::gtk {

std::unique_ptr<Backend> make_backend();

}  // namespace pagewren::runtime::gtk
