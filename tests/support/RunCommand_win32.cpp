#include "support/RunCommand.h"

#include <windows.h>

#include <fstream>
#include <iterator>

#include "platform/WideText.h"
#include "support/TempDir.h"

namespace kestrel::test {

// cmd.exe runs the line with its output going straight into a file handle of
// ours, so that no redirection of ours has to survive cmd's quote rules (which
// differ between Windows and Wine); /s keeps the line as given between the
// outer quotes. The line is UTF-8 and reaches the programs as wide text, as
// a console gives it to them.
CommandResult RunCommand(const std::string& command_line) {
  TempDir scratch;
  const std::string output = scratch.File("output");
  CommandResult result;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return result;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = out;
  std::wstring line = platform::WideFromUtf8("cmd.exe /s /c \"" + command_line + "\"");
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  CloseHandle(out);
  if (!started) return result;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process.hProcess, &code)) result.exit_code = static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::ifstream out_in(output, std::ios::binary);
  // Console programs end their lines with CR LF here; tests read them as LF.
  for (std::istreambuf_iterator<char> it(out_in), end; it != end; ++it) {
    if (*it == '\n' && !result.output.empty() && result.output.back() == '\r') {
      result.output.back() = '\n';
    } else {
      result.output.push_back(*it);
    }
  }
  return result;
}

// Paths and words here hold no double quote, which cmd.exe cannot escape.
std::string QuoteArgument(const std::string& argument) { return "\"" + argument + "\""; }

}  // namespace kestrel::test
