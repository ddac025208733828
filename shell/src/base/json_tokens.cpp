/*
 * Turns JSON text into a flat token list through nlohmann's SAX parser. CountingIterator bumps a
 * counter, shared by reference with Collector, as the parser consumes bytes. Each Collector
 * callback stamps the current count as its token's end, trimming the byte read past a number.
 * tokenize rejects a byte order mark and NUL bytes before parsing, and rewrites the parser's error
 * as "what at line L, column C".
 */
#include "base/json_tokens.h"

#include <iterator>
#include <nlohmann/json.hpp>

namespace pagewren::json {
namespace {

// Reports how far the parser has read, so that each token knows where it ends.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Every copy shares the one counter, so the parser's copies and postfix increments all add to
  // the same count.
  CountingIterator(const char* at, std::size_t* read) : at_(at), read_(read) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++*read_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  std::size_t* read_;
};

class Collector {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  // read_ refers to the caller's counter, which must outlive the Collector; its value at each
  // callback becomes that token's end.
  Collector(std::string_view text, const std::size_t& read) : text_(text), read_(read) {}

  bool null() { return push(TokenKind::Null); }
  bool boolean(bool value) {
    push(TokenKind::Boolean);
    tokens_.back().boolean = value;
    return true;
  }
  // The negative value itself is dropped; only the kind and the position are kept.
  bool number_integer(number_integer_t) { return push_number(TokenKind::Integer); }
  bool number_unsigned(number_unsigned_t value) {
    push_number(TokenKind::Unsigned);
    tokens_.back().unsigned_value = value;
    return true;
  }
  bool number_float(number_float_t, const string_t&) { return push_number(TokenKind::Float); }
  bool string(string_t& value) { return push_text(TokenKind::String, value); }
  // Returning false stops the parse as a failure.
  bool binary(binary_t&) { return false; }  // JSON text never has binary values
  bool key(string_t& value) { return push_text(TokenKind::Key, value); }
  bool start_object(std::size_t) { return push(TokenKind::BeginObject); }
  bool end_object() { return push(TokenKind::EndObject); }
  bool start_array(std::size_t) { return push(TokenKind::BeginArray); }
  bool end_array() { return push(TokenKind::EndArray); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& e) {
    // "[json.exception.parse_error.101] parse error at line L, column C: what"
    // becomes "what at line L, column C".
    std::string description = e.what();
    if (auto bracket = description.find("] "); description.starts_with("[") &&
                                               bracket != std::string::npos) {
      description.erase(0, bracket + 2);
    }
    if (description.starts_with("parse error")) {
      if (auto colon = description.find(": "); colon != std::string::npos) {
        description.erase(0, colon + 2);
      }
    }
    if (description.find(" at line ") == std::string::npos) {
      description += " at " + location(text_, position == 0 ? 0 : position - 1);
    }
    error_ = std::move(description);
    return false;
  }

  std::vector<Token>& tokens() { return tokens_; }
  const std::string& error() const { return error_; }

 private:
  bool push(TokenKind kind) {
    tokens_.push_back(Token{kind, read_});
    return true;
  }
  // A number always ends in a digit; the parser has read one byte past it
  // unless the text ended there.
  bool push_number(TokenKind kind) {
    push(kind);
    Token& token = tokens_.back();
    // In "[12]" the parser has already read the "]" when it reports 12, so end is 4 and text_[3]
    // is not a digit: end becomes 3. For a bare "12" end stays 2.
    if (token.end > 0 && (text_[token.end - 1] < '0' || text_[token.end - 1] > '9')) --token.end;
    return true;
  }
  bool push_text(TokenKind kind, string_t& value) {
    push(kind);
    tokens_.back().text = std::move(value);
    return true;
  }

  std::string_view text_;
  const std::size_t& read_;
  std::vector<Token> tokens_;
  std::string error_;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view text) {
  // nlohmann skips a leading byte order mark; a strict reader may not.
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    return err("expected value at " + location(text, 0));
  }
  // nlohmann takes a NUL byte for the end of the input: whatever follows it
  // would go unread.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return err("invalid NUL byte at " + location(text, nul));
  }
  std::size_t read = 0;
  Collector collector(text, read);
  CountingIterator first(text.data(), &read);
  CountingIterator last(text.data() + text.size(), &read);
  bool ok = false;
  try {
    // With strict set, anything but whitespace after the value fails; with ignore_comments false,
    // comments are parse errors.
    ok = nlohmann::json::sax_parse(first, last, &collector, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    return err(std::string(e.what()));
  }
  if (!ok) {
    // A parse that failed without calling parse_error gets a generic message.
    return err(collector.error().empty() ? "invalid JSON" : collector.error());
  }
  return std::move(collector.tokens());
}

// Counts nesting depth until it returns to zero: for [BeginArray, Unsigned, EndArray] starting at
// 0 the result is 3, while a scalar or a Key advances one token. Running off the end gives
// tokens.size().
std::size_t skip_value(const std::vector<Token>& tokens, std::size_t at) {
  std::size_t depth = 0;
  do {
    if (at >= tokens.size()) return tokens.size();
    switch (tokens[at].kind) {
      case TokenKind::BeginObject:
      case TokenKind::BeginArray:
        ++depth;
        break;
      case TokenKind::EndObject:
      case TokenKind::EndArray:
        --depth;
        break;
      default:
        break;
    }
    ++at;
  } while (depth > 0);
  return at;
}

std::string location(std::string_view text, std::size_t offset) {
  // An offset past the end reports the position just after the last byte.
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1);
}

std::string location(std::string_view text, const Token& token) {
  // An end of 0 would underflow, so it maps to offset 0.
  return location(text, token.end == 0 ? 0 : token.end - 1);
}

std::string_view describe(TokenKind kind) {
  switch (kind) {
    case TokenKind::Null: return "null";
    case TokenKind::Boolean: return "a boolean";
    case TokenKind::Integer: return "a negative integer";
    case TokenKind::Unsigned: return "an integer";
    case TokenKind::Float: return "a floating-point number";
    case TokenKind::String: return "a string";
    case TokenKind::Key: return "a key";
    case TokenKind::BeginObject: return "an object";
    case TokenKind::EndObject: return "the end of an object";
    case TokenKind::BeginArray: return "an array";
    case TokenKind::EndArray: return "the end of an array";
  }
  // Reached only for a value outside the listed enumerators.
  return "a value";
}

}  // namespace pagewren::json
