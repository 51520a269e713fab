// The stand-in Tuxedo client as a test sees it: the control functions that
// libwtuxws32.so exports, resolved by name from the loaded library.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "tuxedo/TuxedoApi.h"

namespace kestrel::test {

class StandinClient {
 public:
  // Takes the client the binding loaded, else loads it by name; throws when
  // it is not on the library path.
  StandinClient();

  void Reset();
  void ClearCalls();
  void FailTpInit(int times, int error_number);
  std::vector<std::string> Calls() const;
  std::optional<TPINIT> LastTpInit() const;
  int OpenBuffers() const;

  platform::LibraryHandle handle() const { return library_.get(); }

 private:
  void* Require(const char* name) const;

  platform::LoadedLibrary library_;
};

// A library's own address of `name`, nullptr when it has none or is absent.
void* SymbolOf(const char* module_name, const char* name);

}  // namespace kestrel::test
