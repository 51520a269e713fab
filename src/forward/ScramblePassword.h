// The password column ZJZHMM of a request record. The batch-order client
// reads it back with the same key, so the format is fixed:
//
//   R        a random byte 0..255, drawn anew for every call
//   output   R as two upper-case hexadecimal digits, then one pair of digits
//            per password byte b, from the first to the last:
//              V := R;  k := 0                      (key positions 1..L, L = key length)
//              V := (V + b) mod 255
//              k := k + 1 if k < L, else 1          (the key's characters in turn)
//              V := V XOR key[k]                    (byte code, 1-based position)
//              append V as two digits
//
// So the output has 2 + 2 × (password length) digits; an empty password gives
// the two digits of R alone. To read it back, take the pairs as bytes
// B0, B1, ...: previous := B0; for each further Bi with the key character of
// its turn c: b := ((Bi XOR c) − previous) mod 255 taken in 0..254, where 0
// stands for the byte 255 (a text holds no zero byte); previous := Bi.
//
// Thread safety: may be called from any thread.
#pragma once

#include <string>

namespace kestrel {

// `password` scrambled with `key`, or with `fallback_key` when `key` is
// empty. Raises std::invalid_argument when both keys are empty.
std::string ScramblePassword(const std::string& password, const std::string& key,
                             const std::string& fallback_key);

}  // namespace kestrel
