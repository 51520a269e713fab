// GBK text. Every 8-bit string inside the system is GBK; source files are
// UTF-8, so the system's quoted texts pass through Gbk() when first used, and
// only Qt widgets and the database layer convert to Unicode.
//
// Thread safety: all functions may be called from any thread.
// Bytes that do not convert are replaced by '?' (never dropped silently, never
// an exception), so a stray byte from a peer cannot stop a log line.
#pragma once

#include <string>
#include <string_view>

namespace kestrel::platform {

std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);
std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view utf16);

}  // namespace kestrel::platform

// A system text literal in GBK, converted once per call site and kept.
#define GBK(utf8_literal)                                                              \
  ([]() -> const std::string& {                                                        \
    static const std::string converted = ::kestrel::platform::Utf8ToGbk(utf8_literal); \
    return converted;                                                                  \
  }())
