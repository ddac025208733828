#pragma once
// A JSON text as a flat list of tokens with their positions, read by
// nlohmann's SAX parser. Strict readers walk the list: they see repeated
// keys, the exact kind of every number and where each value ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pagewren::json {

enum class TokenKind {
  Null,
  Boolean,
  Integer,   // written with a minus sign
  Unsigned,  // digits only, fits 64 bits
  Float,     // fraction, exponent, or too large for 64 bits
  String,
  Key,
  BeginObject,
  EndObject,
  BeginArray,
  EndArray,
};

struct Token {
  TokenKind kind = TokenKind::Null;
  std::size_t end = 0;  // byte offset just after the token
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::string text;  // String and Key
};

// One JSON value surrounded by nothing but space, tab, line feed and carriage
// return; a NUL byte anywhere makes the text invalid. The error is the
// parser's description with its line and column.
Result<std::vector<Token>> tokenize(std::string_view text);

// The index just after the value that starts at `at`.
std::size_t skip_value(const std::vector<Token>& tokens, std::size_t at);

// "line L, column C" of the byte at an offset (both counted from 1).
std::string location(std::string_view text, std::size_t offset);
// The location of a token's last byte.
std::string location(std::string_view text, const Token& token);

// "null", "a boolean", "a string", "an array", ... for error messages.
std::string_view describe(TokenKind kind);

}  // namespace pagewren::json
