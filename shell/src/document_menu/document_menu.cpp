/*
 * Reads the compiled-in menu description into RawSpec records. The text is tokenized first, and
 * MenuReader then walks the tokens with one cursor, descending from the spec to menus to nested
 * entries. Each record is accepted either as an object with named fields or as an array with its
 * fields in a fixed order. The first problem throws Failure, with the location of the offending
 * token; parse_document_menu_text returns it as an error, and parse_document_menu hands it to
 * fatal.
 */
#include "document_menu/document_menu.h"

#include "base/fatal.h"
#include "base/json_tokens.h"

namespace pagewren {
namespace {

using json::Token;
using json::TokenKind;

constexpr std::string_view kInvalidDescription = "document-menu.generated.json 은 유효한 JSON 이다";
// Deeper entry lists are refused rather than read on an ever-growing stack.
constexpr std::size_t kMaxEntryDepth = 128;

struct Failure {
  std::string description;
};

// Reads the records from the tokens of one text; the first problem throws a
// Failure, which parse_document_menu_text turns into its error.
class MenuReader {
 public:
  MenuReader(std::string_view text, const std::vector<Token>& tokens)
      : text_(text), tokens_(tokens) {}

  // The array form must hold exactly one element, the menus list. The object form needs "menus"
  // exactly once and skips any other key.
  RawSpec read_spec() {
    RawSpec parsed;
    if (at(TokenKind::BeginArray)) {
      take_open();
      positional_field("RawSpec", 1, 0);
      parsed.menus = read_list<RawMenu>("RawMenu", [&] { return read_menu(); });
      end_positional("RawSpec", 1);
      return parsed;
    }
    expect_object("RawSpec");
    bool menus = false;
    while (const Token* key = take_key()) {
      if (key->text == "menus") {
        once(menus, *key, "RawSpec");
        parsed.menus = read_list<RawMenu>("RawMenu", [&] { return read_menu(); });
      } else {
        skip();
      }
    }
    end_object("RawSpec", {{"menus", menus}});
    return parsed;
  }

 private:
  // The positional form is [title, items]. The object form requires both fields, and neither may
  // be null.
  RawMenu read_menu() {
    RawMenu menu;
    if (at(TokenKind::BeginArray)) {
      take_open();
      positional_field("RawMenu", 2, 0);
      menu.title = read_text("title", "RawMenu");
      positional_field("RawMenu", 2, 1);
      menu.items = read_entries(1);
      end_positional("RawMenu", 2);
      return menu;
    }
    expect_object("RawMenu");
    bool title = false, items = false;
    while (const Token* key = take_key()) {
      if (key->text == "title") {
        once(title, *key, "RawMenu");
        menu.title = read_text("title", "RawMenu");
      } else if (key->text == "items") {
        once(items, *key, "RawMenu");
        menu.items = read_entries(1);
      } else {
        skip();
      }
    }
    end_object("RawMenu", {{"title", title}, {"items", items}});
    return menu;
  }

  // The positional form needs all four elements, with null standing for an absent id, title or
  // items. In the object form every field may be left out and keeps its default; separator must be
  // a boolean in either form, never null.
  RawEntry read_entry(std::size_t depth) {
    RawEntry entry;
    if (at(TokenKind::BeginArray)) {
      take_open();
      positional_field("RawEntry", 4, 0);
      entry.separator = read_separator();
      positional_field("RawEntry", 4, 1);
      entry.id = read_optional_text("id");
      positional_field("RawEntry", 4, 2);
      entry.title = read_optional_text("title");
      positional_field("RawEntry", 4, 3);
      entry.items = read_optional_entries(depth + 1);
      end_positional("RawEntry", 4);
      return entry;
    }
    expect_object("RawEntry");
    bool separator = false, id = false, title = false, items = false;
    while (const Token* key = take_key()) {
      if (key->text == "separator") {
        once(separator, *key, "RawEntry");
        entry.separator = read_separator();
      } else if (key->text == "id") {
        once(id, *key, "RawEntry");
        entry.id = read_optional_text("id");
      } else if (key->text == "title") {
        once(title, *key, "RawEntry");
        entry.title = read_optional_text("title");
      } else if (key->text == "items") {
        once(items, *key, "RawEntry");
        entry.items = read_optional_entries(depth + 1);
      } else {
        skip();
      }
    }
    end_object("RawEntry", {});
    return entry;
  }

  std::vector<RawEntry> read_entries(std::size_t depth) {
    // The depth is checked before the list is opened, so the error points at the list's first
    // token.
    if (depth > kMaxEntryDepth) fail("entries nested too deeply", current());
    return read_list<RawEntry>("RawEntry", [&] { return read_entry(depth); });
  }

  std::optional<std::vector<RawEntry>> read_optional_entries(std::size_t depth) {
    if (take_null()) return std::nullopt;
    return read_entries(depth);
  }

  template <class Record, class ReadOne>
  std::vector<Record> read_list(std::string_view record, ReadOne read_one) {
    if (!at(TokenKind::BeginArray)) {
      fail_kind("a list of " + std::string(record));
    }
    ++next_;
    std::vector<Record> records;
    while (!at(TokenKind::EndArray)) records.push_back(read_one());
    ++next_;
    return records;
  }

  bool read_separator() {
    if (!at(TokenKind::Boolean)) fail_kind("a boolean for `separator` of RawEntry");
    return tokens_[next_++].boolean;
  }

  std::string read_text(std::string_view field, std::string_view record) {
    if (!at(TokenKind::String)) {
      fail_kind("a string for `" + std::string(field) + "` of " + std::string(record));
    }
    return tokens_[next_++].text;
  }

  std::optional<std::string> read_optional_text(std::string_view field) {
    if (take_null()) return std::nullopt;
    return read_text(field, "RawEntry");
  }

  // ---- structure -----------------------------------------------------------

  void expect_object(std::string_view record) {
    if (!at(TokenKind::BeginObject)) fail_kind(std::string(record));
    ++next_;
  }

  const Token* take_key() {
    // Any non-key token ends the caller's field loop, and end_object then steps past that token.
    if (!at(TokenKind::Key)) return nullptr;
    return &tokens_[next_++];
  }

  void once(bool& seen, const Token& key, std::string_view record) {
    if (seen) {
      // A repeated key, such as two "title" fields, fails at the second key's location.
      fail("duplicate field `" + key.text + "` in " + std::string(record), key);
    }
    seen = true;
  }

  void end_object(std::string_view record,
                  std::initializer_list<std::pair<std::string_view, bool>> required) {
    // Missing fields are reported at the closing token, after the cursor has moved past it. The
    // first unseen field in the list is named.
    const Token& close = current();
    ++next_;
    for (const auto& [field, seen] : required) {
      if (!seen) {
        fail("missing field `" + std::string(field) + "` in " + std::string(record), close);
      }
    }
  }

  // Before the field with this index of a positional record.
  void take_open() { ++next_; }

  // Fails when the array closes before the field with this index; the index is reported as the
  // length seen. For RawMenu, ["File"] fails with "invalid length 1, expected RawMenu with 2
  // fields".
  void positional_field(std::string_view record, std::size_t fields, std::size_t index) {
    if (at(TokenKind::EndArray)) {
      fail("invalid length " + std::to_string(index) + ", expected " + std::string(record) +
               " with " + std::to_string(fields) + " fields",
           current());
    }
  }

  // A surplus element is reported at its own location, and only a closing bracket is consumed.
  void end_positional(std::string_view record, std::size_t fields) {
    if (!at(TokenKind::EndArray)) {
      fail("too many elements, expected " + std::string(record) + " with " +
               std::to_string(fields) + " fields",
           current());
    }
    ++next_;
  }

  // The value of an unknown key is passed over with json::skip_value, so extra keys are tolerated
  // in every object form.
  void skip() { next_ = json::skip_value(tokens_, next_); }

  bool take_null() {
    if (!at(TokenKind::Null)) return false;
    ++next_;
    return true;
  }

  bool at(TokenKind kind) const { return next_ < tokens_.size() && tokens_[next_].kind == kind; }
  // The index is clamped to the last token, so an error at the end of the input points at the last
  // token.
  const Token& current() const { return tokens_[std::min(next_, tokens_.size() - 1)]; }

  [[noreturn]] void fail_kind(const std::string& expected) {
    fail("invalid type: " + std::string(json::describe(current().kind)) + ", expected " + expected,
         current());
  }
  [[noreturn]] void fail(const std::string& description, const Token& token) {
    // The description gets the token's location from json::location, which is how the error
    // carries its position.
    throw Failure{description + " at " + json::location(text_, token)};
  }

  std::string_view text_;
  const std::vector<Token>& tokens_;
  std::size_t next_ = 0;
};

}  // namespace

Result<RawSpec> parse_document_menu_text(std::string_view text) {
  auto tokens = json::tokenize(text);
  if (!tokens) return err(tokens.error());
  try {
    // Only Failure is caught here, and a tokenizer error is returned before any reading starts.
    return MenuReader(text, *tokens).read_spec();
  } catch (const Failure& failure) {
    return err(failure.description);
  }
}

RawSpec parse_document_menu() {
  auto parsed = parse_document_menu_text(document_menu_text());
  // The compiled-in text is expected to be valid, so any error is passed to fatal instead of being
  // returned.
  if (!parsed) fatal(kInvalidDescription, parsed.error());
  return std::move(parsed).value();
}

}  // namespace pagewren
