// percent_decode gives none or valid UTF-8 without NUL, and decodes what an
// encoder of its own output writes back to the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "paths/paths.h"
#include "paths/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  auto decoded = pagewren::percent_decode(value);
  if (!decoded) return 0;
  if (!pagewren::utf8::is_valid(*decoded) || decoded->find('\0') != std::string::npos) std::abort();

  std::string encoded;
  for (unsigned char c : *decoded) {
    char escape[4];
    std::snprintf(escape, sizeof escape, "%%%02X", c);
    encoded += escape;
  }
  if (pagewren::percent_decode(encoded) != decoded) std::abort();
  (void)pagewren::safe_file_name(*decoded);
  (void)pagewren::display_path(std::string(value));
  return 0;
}
