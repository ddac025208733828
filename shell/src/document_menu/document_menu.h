#pragma once
// The compiled-in description of the nine document menus and its records.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pagewren {

struct RawEntry {
  bool separator = false;
  std::optional<std::string> id;
  std::optional<std::string> title;
  std::optional<std::vector<RawEntry>> items;
};

struct RawMenu {
  std::string title;
  std::vector<RawEntry> items;
};

struct RawSpec {
  std::vector<RawMenu> menus;
};

// The text of document-menu.generated.json as compiled in.
std::string_view document_menu_text();

// Reads a description; the error is the reader's description with line and column.
Result<RawSpec> parse_document_menu_text(std::string_view text);

// Reads the compiled-in description; a text that cannot be read ends the
// process with "document-menu.generated.json 은 유효한 JSON 이다: ...".
RawSpec parse_document_menu();

}  // namespace pagewren
