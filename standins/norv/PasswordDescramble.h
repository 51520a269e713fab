// The batch-order client's side of the password column ZJZHMM: the task
// writes a random first byte as two hexadecimal digits and then, for each
// password byte b, the running value V := ((V + b) mod 255) XOR key[k], the
// key's characters used in turn. The client reads it back with the same key.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrel::norv {

// The password behind `scrambled` (hexadecimal digits of either case), or
// nullopt when the text is not an even number (at least 2) of hexadecimal
// digits or the key is empty. A wrong key gives a wrong password, not nullopt.
std::optional<std::string> DescramblePassword(std::string_view scrambled, std::string_view key);

}  // namespace kestrel::norv
