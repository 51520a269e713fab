/*
 * Formats text by measuring its length first and writing it second, and builds the trimmed number
 * format on top of that.
 */
#include "monitor/TextFormat.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace kestrel {

std::string StrPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring call uses up args, so the writing call needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    // One extra byte for the terminator vsnprintf writes, cut off again below.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

std::string FormatMeasuredValue(double value) {
  if (!std::isfinite(value)) return "0";
  std::string text = StrPrintf("%.2f", std::round(value * 100.0) / 100.0);
  if (const auto dot = text.find('.'); dot != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // -0.001 is printed as "-0.00" and trimmed to "-0".
  if (text == "-0") text = "0";
  return text;
}

}  // namespace kestrel
