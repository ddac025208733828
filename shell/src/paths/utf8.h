#pragma once
// UTF-8 checks and repairs shared by the path and name rules.
#include <string>
#include <string_view>

namespace pagewren::utf8 {

bool is_valid(std::string_view bytes);

// Each maximal subpart of an ill-formed sequence becomes one U+FFFD.
std::string lossy(std::string_view bytes);

// The text without Unicode White_Space characters at either end; expects
// valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace pagewren::utf8
