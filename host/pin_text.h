// Pin values as text, in a form that reads back to the same ten bytes:
// finite numbers in decimal with enough digits, "inf", "-inf", "nan" and
// "-nan" for the FPU's default infinities and NaNs, and any other encoding
// (NaN payloads, unsupported encodings, pseudo-denormals) as its raw bytes,
// "0x" followed by 20 hex digits: sign and exponent, then the significand.
#pragma once

#include <string>
#include <string_view>

#include "frame/pin.h"

namespace host {

std::string formatPinValue(const frame::PinValue& v);

// False when `text` is none of the forms above, or a decimal beyond the
// range of an 80-bit value (one that would round to infinity or to 0);
// `problem` then says which.
bool parsePinValue(std::string_view text, frame::PinValue& v, const char** problem = nullptr);

// Code page 1252 bytes as UTF-8, for showing pin names.
std::string cp1252ToUtf8(std::string_view text);

}  // namespace host
