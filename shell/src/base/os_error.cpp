#include "base/os_error.h"

#include <array>
#include <cstring>
#include <type_traits>

namespace pagewren {

std::string os_error_text(int error_number) {
  std::array<char, 256> buffer{};
  // GNU strerror_r may return a static text instead of filling the buffer.
  auto described = [&](auto result) -> std::string {
    if constexpr (std::is_same_v<decltype(result), char*>) {
      return result;
    } else {
      return result == 0 ? buffer.data() : "Unknown error " + std::to_string(error_number);
    }
  };
  std::string text = described(::strerror_r(error_number, buffer.data(), buffer.size()));
  return text + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace pagewren
