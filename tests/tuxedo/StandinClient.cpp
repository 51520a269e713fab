#include "StandinClient.h"

#include <sstream>
#include <stdexcept>

#include "tuxedo/TuxedoStandin.h"

namespace kestrel::test {

StandinClient::StandinClient() : library_(platform::GetModuleHandle("wtuxws32.dll")) {
  if (!library_) library_ = platform::LoadedLibrary(platform::LoadLibrary("wtuxws32.dll"));
  if (!library_)
    throw std::runtime_error("stand-in client not on the library path: " +
                             platform::LastLibraryError());
}

void* StandinClient::Require(const char* name) const {
  void* p = library_.Symbol(name);
  if (p == nullptr) throw std::runtime_error(std::string("stand-in client lacks ") + name);
  return p;
}

void StandinClient::Reset() {
  reinterpret_cast<decltype(&tuxstandin_reset)>(Require("tuxstandin_reset"))();
}

void StandinClient::ClearCalls() {
  reinterpret_cast<decltype(&tuxstandin_clear_calls)>(Require("tuxstandin_clear_calls"))();
}

void StandinClient::FailTpInit(int times, int error_number) {
  reinterpret_cast<decltype(&tuxstandin_fail_tpinit)>(Require("tuxstandin_fail_tpinit"))(
      times, error_number);
}

std::vector<std::string> StandinClient::Calls() const {
  const auto calls = reinterpret_cast<decltype(&tuxstandin_calls)>(Require("tuxstandin_calls"));
  // Asked without a buffer, the function gives the length of the text. The second call passes one
  // more for the terminating zero, which std::string always has room for behind its characters.
  std::string text(calls(nullptr, 0), '\0');
  calls(text.data(), text.size() + 1);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::optional<TPINIT> StandinClient::LastTpInit() const {
  TPINIT info{};
  // A result of 0 means there is no tpinit call to report.
  if (reinterpret_cast<decltype(&tuxstandin_last_tpinit)>(Require("tuxstandin_last_tpinit"))(
          &info) == 0) {
    return std::nullopt;
  }
  return info;
}

int StandinClient::OpenBuffers() const {
  return reinterpret_cast<decltype(&tuxstandin_open_buffers)>(Require("tuxstandin_open_buffers"))();
}

// The library handle is local to this function, so use the address for comparison, not for calls.
void* SymbolOf(const char* module_name, const char* name) {
  const platform::LoadedLibrary library(platform::LoadLibrary(module_name));
  return library ? library.Symbol(name) : nullptr;
}

}  // namespace kestrel::test
