// Text to integer as the system's conversions read it: optional leading
// blanks, an optional sign, then decimal digits or hexadecimal after "$" or
// "0x"; nothing may follow, and the value must fit 32 bits.
//
// Thread safety: plain functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrel {

std::optional<std::int32_t> TryStrToInt(std::string_view text);

}  // namespace kestrel
