#pragma once
#include <string>

namespace pagewren {

// "<description> (os error N)" for an errno value.
std::string os_error_text(int error_number);

}  // namespace pagewren
