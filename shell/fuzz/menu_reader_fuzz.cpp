// The menu-description reader answers records or an error with a position;
// it never crashes, hangs or reads outside the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "document_menu/document_menu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = pagewren::parse_document_menu_text(text);
  if (!parsed.ok() && parsed.error().find("line ") == std::string::npos) std::abort();
  return 0;
}
