#pragma once
#include <string_view>

namespace pagewren {

// Ends the process at once: the sentence (and ": reason" when given) goes to
// standard error, then abort(). No clean-up runs and nothing is saved.
[[noreturn]] void fatal(std::string_view sentence, std::string_view reason = {});

}  // namespace pagewren
