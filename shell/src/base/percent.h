#pragma once
// "%XX" escapes.
#include <string>
#include <string_view>

namespace pagewren {

// The value of one hexadecimal digit (either case), or -1.
int hex_digit_value(char c);

// Byte-level decoding where a "%" that starts no escape stays as it is (the
// leniency of URL paths); the result may be any bytes.
std::string percent_decode_lenient(std::string_view text);

}  // namespace pagewren
