// printf-style formatting into a std::string of any length, for the graph's
// labels and text table (whose widths are byte counts of GBK text).
//
// Thread safety: plain functions, any thread.
#pragma once

#include <string>

namespace kestrel {

std::string StrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The value rounded to two decimals, written without trailing zeros ("12.5", "3").
std::string FormatMeasuredValue(double value);

}  // namespace kestrel
