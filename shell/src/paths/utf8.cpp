/*
 * Decodes UTF-8 one sequence at a time with decode_at. It checks each sequence against the
 * well-formed byte ranges and reports how many bytes a valid sequence, or the invalid start of
 * one, spans. is_valid, lossy and trim_white_space all step through text by those lengths.
 * trim_white_space also steps backward with decode_before, which finds where the last sequence
 * starts and accepts it only when it is valid and ends exactly at the given end.
 */
#include "paths/utf8.h"

#include <cstdint>
#include <optional>

namespace pagewren::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes taken: the sequence, or its maximal invalid subpart
  bool valid = false;
};

// The second byte's range depends on the lead byte; the rest are 80..BF.
Decoded decode_at(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  std::uint8_t second_low = 0x80, second_high = 0xBF;
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F;
    // E0 needs a second byte of A0 or more, which shuts out overlong forms; ED stops at 9F, which
    // shuts out the surrogates D800..DFFF.
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07;
    // F0 needs a second byte of 90 or more, which shuts out overlong forms; F4 stops at 8F, so no
    // code point above U+10FFFF passes.
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    // C0, C1, F5..FF and a stray continuation byte are each invalid on their own and take one
    // byte.
    return {0, 1, false};
  }

  std::size_t taken = 1;
  for (; taken < length; ++taken) {
    // A failure takes only the bytes already accepted. E2 82 at the end of input gives length 2
    // and one U+FFFD in lossy. E0 80 gives length 1, so the 80 is judged on its own next and lossy
    // writes two U+FFFD.
    if (at + taken >= bytes.size()) return {0, taken, false};
    const std::uint8_t next = byte(at + taken);
    const std::uint8_t low = taken == 1 ? second_low : 0x80;
    const std::uint8_t high = taken == 1 ? second_high : 0xBF;
    if (next < low || next > high) return {0, taken, false};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, length, true};
}

// The code point that ends at `end`, for valid text.
std::optional<Decoded> decode_before(std::string_view text, std::size_t end) {
  std::size_t begin = end;
  // Steps back over at most four bytes and stops at the first byte that is not a continuation
  // byte, which is the candidate start.
  while (begin > 0 && end - begin < 4) {
    --begin;
    if ((static_cast<std::uint8_t>(text[begin]) & 0xC0) != 0x80) break;
  }
  Decoded decoded = decode_at(text, begin);
  // A start whose sequence is invalid, or does not end exactly at end (for example five
  // continuation bytes in a row), gives none, and the trim stops there.
  if (!decoded.valid || begin + decoded.length != end) return std::nullopt;
  return decoded;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    Decoded decoded = decode_at(bytes, at);
    if (!decoded.valid) return false;
    at += decoded.length;
  }
  return true;
}

std::string lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    Decoded decoded = decode_at(bytes, at);
    if (decoded.valid) {
      text.append(bytes.substr(at, decoded.length));
    } else {
      text.append(kReplacement);
    }
    at += decoded.length;
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    Decoded decoded = decode_at(text, begin);
    if (!decoded.valid || !is_white_space(decoded.code_point)) break;
    begin += decoded.length;
  }
  std::size_t end = text.size();
  // Stops when end meets begin, so text that is all white space gives an empty view.
  while (end > begin) {
    auto decoded = decode_before(text, end);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    end -= decoded->length;
  }
  return text.substr(begin, end - begin);
}

}  // namespace pagewren::utf8
