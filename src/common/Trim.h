// Trimming as the system's texts are trimmed: every byte up to and including
// the space (control bytes too) goes from both ends; GBK bytes stay.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace kestrel {

inline std::string_view TrimView(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

inline std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

}  // namespace kestrel
