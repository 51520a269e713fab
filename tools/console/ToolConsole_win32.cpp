/*
 * Builds UTF-8 arguments from the process's wide command line and switches an attached console to
 * UTF-8 until the object is destroyed. Paths take the opposite way, from UTF-8 to GBK.
 */
#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include "ToolConsole.h"
#include "platform/Gbk.h"

namespace kestrel::tools {
namespace {

std::string Utf8FromWide(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // The size includes the terminating zero: "ab" gives 3 and is cut back to 2, while 1 means empty
  // text and 0 a failed conversion.
  if (size <= 1) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(size - 1));
  return utf8;
}

bool IsConsole(DWORD which) {
  // The mode query fails for a pipe or a file, which is what tells them from a console.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

ToolConsole::ToolConsole(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int i = 0; i < count; ++i) arguments_.push_back(Utf8FromWide(wide[i]));
    LocalFree(wide);
  } else {
    arguments_.assign(argv, argv + argc);
  }
  // Pointers are taken only once the list is complete, because growing it could move the strings.
  for (std::string& argument : arguments_) pointers_.push_back(argument.data());
  pointers_.push_back(nullptr);

  if (IsConsole(STD_OUTPUT_HANDLE) || IsConsole(STD_ERROR_HANDLE)) {
    saved_output_code_page_ = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
  }
  if (IsConsole(STD_INPUT_HANDLE)) {
    saved_input_code_page_ = GetConsoleCP();
    SetConsoleCP(CP_UTF8);
  }
}

ToolConsole::~ToolConsole() {
  // The console outlives the tool: give it back its code pages.
  if (saved_output_code_page_ != 0) SetConsoleOutputCP(saved_output_code_page_);
  if (saved_input_code_page_ != 0) SetConsoleCP(saved_input_code_page_);
}

std::string SystemPath(const std::string& utf8_path) { return platform::Utf8ToGbk(utf8_path); }

}  // namespace kestrel::tools
