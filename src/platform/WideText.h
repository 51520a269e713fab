// UTF-8 text and the system's wide (UTF-16) text, for Windows code that
// passes UTF-8 to the system's wide calls. The task's own texts are GBK
// (platform/Gbk.h).
#pragma once

#include <string>
#include <string_view>

namespace kestrel::platform {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace kestrel::platform
