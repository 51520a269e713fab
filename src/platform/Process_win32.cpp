/*
 * Answers the process queries through the wide-character system API, converting names and values
 * between GBK and UTF-16 at the boundary.
 */
#include "platform/Process.h"

#include "platform/ExecutablePath.h"
#include "platform/Gbk.h"
#include "platform/SystemApi_win32.h"

namespace kestrel::platform {

std::string ExecutablePath() {
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()),
                                       static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut off, so the buffer doubles, from
    // 260 to 520 and so on, until the path fits with room to spare.
    if (n < path.size()) {
      path.resize(n);
      return Utf16ToGbk(path);
    }
    path.resize(path.size() * 2);
  }
}

std::uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

std::uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

void SetCurrentThreadName(const std::string& name) {
  // SetThreadDescription exists from Windows 10 on; looked up so that the
  // library still loads on older systems, where threads stay unnamed.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set != nullptr) set(GetCurrentThread(), WideFromGbk(name.substr(0, 15)).c_str());
}

std::optional<std::string> GetEnvironmentVariable(const std::string& name) {
  const std::wstring wide_name = WideFromGbk(name);
  std::u16string value(256, u'\0');
  for (;;) {
    // An empty variable also returns 0, so the error is cleared first; a leftover
    // ERROR_ENVVAR_NOT_FOUND would make it look unset.
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wide_name.c_str(), reinterpret_cast<wchar_t*>(value.data()),
                                static_cast<DWORD>(value.size()));
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (n < value.size()) {
      value.resize(n);
      return Utf16ToGbk(value);
    }
    // When the buffer is too small, n is the size needed with the terminator: a value of 300
    // characters gives 301, and the next pass returns 300, which fits.
    value.resize(n);
  }
}

void SetEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
  // A null value removes the variable, while an empty string is passed on as a value.
  SetEnvironmentVariableW(WideFromGbk(name).c_str(), value ? WideFromGbk(*value).c_str() : nullptr);
}

}  // namespace kestrel::platform
