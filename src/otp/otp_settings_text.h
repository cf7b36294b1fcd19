#pragma once

// How the OTP and MTP pages turn their edit texts into numbers and back.

#include <cstdint>
#include <string>

namespace qk {

// `value` as upper-case hexadecimal of at least `digits` digits.
std::string OtpHex(unsigned value, int digits);
// The leading hexadecimal digits of `text` (0 when there are none; saturates at 0xFFFFFFFF).
uint32_t OtpParseHex(const std::string& text);
// A decimal integer with an optional sign, blanks ignored, an empty text reading as 0; false
// when the text is no integer or lies outside low .. high.
bool OtpParseDecimal(const std::string& text, long long low, long long high, long long& value);

}  // namespace qk
