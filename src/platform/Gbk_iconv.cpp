#include "platform/Gbk.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kestrel::platform {
namespace {

// One conversion through iconv; an unconvertible or truncated input unit
// becomes `replacement` and the conversion goes on after it.
std::string Convert(const char* to, const char* from, const char* in, size_t in_len, size_t in_unit,
                    std::string_view replacement) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("iconv_open failed: ") + from + " -> " + to);
  }
  std::string out;
  out.resize(in_len * 2 + 16);
  char* in_ptr = const_cast<char*>(in);
  size_t in_left = in_len;
  size_t used = 0;
  while (in_left > 0) {
    char* out_ptr = out.data() + used;
    size_t out_left = out.size() - used;
    const size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    used = out.size() - out_left;
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else {  // EILSEQ or EINVAL: skip one unit and mark it
      const size_t skip = in_left < in_unit ? in_left : in_unit;
      in_ptr += skip;
      in_left -= skip;
      if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
      std::memcpy(out.data() + used, replacement.data(), replacement.size());
      used += replacement.size();
    }
  }
  iconv_close(cd);
  out.resize(used);
  return out;
}

// glibc loads the GBK converter as a shared module when a descriptor needs it
// and unloads it when the last one closes, so threads converting at the same
// time would load and unload it under each other's feet (in the dynamic
// loader, whose own lock the thread sanitizer cannot see). Descriptors for
// every direction, opened before the first conversion and kept for the life
// of the process, keep the module loaded.
void KeepConvertersLoaded() {
  static const std::array<iconv_t, 4> kept = {
      iconv_open("GBK", "UTF-8"), iconv_open("UTF-8", "GBK"), iconv_open("UTF-16LE", "GBK"),
      iconv_open("GBK", "UTF-16LE")};
  (void)kept;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
  KeepConvertersLoaded();
  return Convert("GBK", "UTF-8", utf8.data(), utf8.size(), 1, "?");
}

std::string GbkToUtf8(std::string_view gbk) {
  KeepConvertersLoaded();
  return Convert("UTF-8", "GBK", gbk.data(), gbk.size(), 1, "?");
}

std::u16string GbkToUtf16(std::string_view gbk) {
  KeepConvertersLoaded();
  const std::string bytes =
      Convert("UTF-16LE", "GBK", gbk.data(), gbk.size(), 1, std::string_view("?\0", 2));
  std::u16string out(bytes.size() / 2, u'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

std::string Utf16ToGbk(std::u16string_view utf16) {
  KeepConvertersLoaded();
  return Convert("GBK", "UTF-16LE", reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2,
                 2, "?");
}

}  // namespace kestrel::platform
