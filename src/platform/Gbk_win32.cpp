// GBK through the system's code page 936. The code page maps GBK's
// user-defined and unassigned codes to the Private Use Area instead of
// refusing them; the Linux side (glibc's GBK) refuses them and never yields a
// private-use character, so here such a character counts as unconvertible.
// An unconvertible unit becomes '?' and the conversion goes on one byte (one
// UTF-16 unit) later, exactly as on Linux.
#include "platform/Gbk.h"

#include "platform/SystemApi_win32.h"
#include "platform/WideText.h"

namespace kestrel::platform {
namespace {

constexpr UINT kGbk = 936;

bool IsPrivateUse(char16_t c) { return c >= 0xE000 && c <= 0xF8FF; }
bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

bool AllConvertible(std::u16string_view s) {
  for (char16_t c : s) {
    if (IsPrivateUse(c)) return false;
  }
  return true;
}

// Strict: false when the bytes are not valid in `code_page` (or empty).
bool Decode(UINT code_page, std::string_view in, std::u16string& out) {
  out.clear();
  if (in.empty()) return true;
  const int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, in.data(),
                                    static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()),
                      reinterpret_cast<wchar_t*>(out.data()), n);
  return true;
}

// False when some character has no GBK code (no best-fit look-alikes).
bool EncodeGbk(std::u16string_view in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  const auto* wide = reinterpret_cast<const wchar_t*>(in.data());
  BOOL used_default = FALSE;
  const int n = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, static_cast<int>(in.size()),
                                    nullptr, 0, "?", &used_default);
  if (n <= 0 || used_default) return false;
  out.resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, static_cast<int>(in.size()), out.data(), n,
                      "?", &used_default);
  return true;
}

// Appends one UTF-16 unit in GBK; false (and nothing appended) when it has none.
bool AppendGbkUnit(char16_t c, std::string& out) {
  std::string bytes;
  if (IsPrivateUse(c) || IsSurrogate(c) || !EncodeGbk(std::u16string_view(&c, 1), bytes)) {
    return false;
  }
  out += bytes;
  return true;
}

std::u16string GbkToUtf16Slow(std::string_view gbk) {
  std::u16string out;
  std::u16string unit;
  for (std::size_t i = 0; i < gbk.size();) {
    const auto lead = static_cast<unsigned char>(gbk[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    const std::size_t len = lead >= 0x81 && lead <= 0xFE && i + 1 < gbk.size() ? 2 : 1;
    if (Decode(kGbk, gbk.substr(i, len), unit) && unit.size() == 1 && AllConvertible(unit)) {
      out += unit;
      i += len;
    } else {
      out.push_back(u'?');
      ++i;
    }
  }
  return out;
}

// The length of the valid UTF-8 sequence at the start of `s` (no overlong
// forms, no surrogates, nothing above U+10FFFF) and its code point; 0 when
// invalid.
std::size_t Utf8Sequence(std::string_view s, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::string Utf8ToGbkSlow(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const std::size_t len = Utf8Sequence(utf8.substr(i), cp);
    if (len == 1) {
      out.push_back(static_cast<char>(cp));
      ++i;
      continue;
    }
    if (len > 0 && cp <= 0xFFFF && AppendGbkUnit(static_cast<char16_t>(cp), out)) {
      i += len;
    } else {
      // Unconvertible: one '?' for its first byte; the rest follow as bytes.
      out.push_back('?');
      ++i;
    }
  }
  return out;
}

}  // namespace

std::wstring WideFromGbk(std::string_view gbk) {
  const std::u16string u = GbkToUtf16(gbk);
  return std::wstring(u.begin(), u.end());
}

std::u16string GbkToUtf16(std::string_view gbk) {
  std::u16string out;
  if (Decode(kGbk, gbk, out) && AllConvertible(out)) return out;
  return GbkToUtf16Slow(gbk);
}

std::string Utf16ToGbk(std::u16string_view utf16) {
  std::string out;
  if (AllConvertible(utf16) && EncodeGbk(utf16, out)) return out;
  out.clear();
  for (char16_t c : utf16) {
    if (!AppendGbkUnit(c, out)) out.push_back('?');
  }
  return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
  std::u16string wide;
  std::string out;
  if (Decode(CP_UTF8, utf8, wide) && AllConvertible(wide) && EncodeGbk(wide, out)) return out;
  return Utf8ToGbkSlow(utf8);
}

std::string GbkToUtf8(std::string_view gbk) {
  const std::u16string wide = GbkToUtf16(gbk);
  return Utf8FromWide({reinterpret_cast<const wchar_t*>(wide.data()), wide.size()});
}

}  // namespace kestrel::platform
