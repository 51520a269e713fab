// The binding against a library that lacks one factory function (found
// first on the library path), against a library that is not there, and
// against the loader's faults injected through its table of calls.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "messaging/MessagingError.h"
#include "messaging/Q7SDK.h"
#include "messaging/U_Q7Communication.h"
#include "platform/DynamicLibrary.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "support/TempDir.h"

namespace kestrel {
namespace {

std::string Failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const MessagingError& e) {
    return e.what();
  }
  return "no exception";
}

TEST(Q7SDKBinding, AMissingFunctionIsNamedInTheMessage) {
  EXPECT_EQ(Failure([] { NewConnection(nullptr); }), GBK("Q7SDK.dll中找不到函数NewConnection"));
  EXPECT_TRUE(NewPacker(1)) << "the other functions resolve";

  test::TempDir dir;
  platform::SetHostExecutableDirForTesting(dir.path());
  TQ7Comm comm(7, 15, false);
  std::string error;
  EXPECT_EQ(Failure([&] { comm.Connect("127.0.0.1:1", "", error); }),
            GBK("Connect异常:Q7SDK.dll中找不到函数NewConnection"));
  platform::SetHostExecutableDirForTesting("");
}

TEST(Q7SDKBinding, AMissingLibraryIsNamedInTheMessage) {
  EXPECT_EQ(Failure([] { ResolveQ7Function("Q7SDKNowhere.dll", "NewConfig"); }),
            GBK("Q7SDKNowhere.dll找不到"));
}

// The loader as a test sets it: whether the library is already loaded,
// whether loading it works, whether it exports the function; and the calls
// counted.
struct FakeLoader {
  bool loaded = false;
  bool loads = true;
  bool exports = true;
  int load_calls = 0;
  int taken = 0;  // references taken by the look-up or the load
  int released = 0;
};
FakeLoader g_loader;
int g_library = 0;  // its address stands for the library's handle
void Function() {}  // and this function for the one looked up

TEST(Q7SDKBinding, LoadFaultsAreNamedAndALookUpsReferenceIsGivenBack) {
  struct Case {
    const char* what;
    FakeLoader loader;
    std::string error;  // "" when the function resolves
    int load_calls;
    int released;
  };
  const Case cases[] = {
      {"already loaded", {true, true, true}, "", 0, 1},
      {"loaded now, and kept loaded", {false, true, true}, "", 1, 0},
      {"a load that fails", {false, false, true}, GBK("Q7SDK.dll找不到"), 1, 0},
      {"a function missing", {true, true, false}, GBK("Q7SDK.dll中找不到函数NewConnection"), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_loader = c.loader;
    platform::LibraryCallsOverride restore;
    platform::LibraryCalls& calls = platform::ActiveLibraryCalls();
    calls.find_loaded = [](const std::string& name) -> platform::LibraryHandle {
      if (name != kQ7SDKModule || !g_loader.loaded) return nullptr;
      ++g_loader.taken;
      return &g_library;
    };
    calls.load = [](const std::string& name) -> platform::LibraryHandle {
      ++g_loader.load_calls;
      if (name != kQ7SDKModule || !g_loader.loads) return nullptr;
      ++g_loader.taken;
      return &g_library;
    };
    calls.symbol = [](platform::LibraryHandle library, const char* name) -> void* {
      if (library != &g_library || !g_loader.exports) return nullptr;
      return std::string(name) == "NewConnection" ? reinterpret_cast<void*>(&Function) : nullptr;
    };
    calls.release = [](platform::LibraryHandle library) {
      if (library == &g_library) ++g_loader.released;
    };
    void* address = nullptr;
    const std::string error =
        Failure([&] { address = ResolveQ7Function(kQ7SDKModule, "NewConnection"); });
    if (c.error.empty()) {
      EXPECT_EQ(error, "no exception");
      EXPECT_EQ(address, reinterpret_cast<void*>(&Function));
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(g_loader.load_calls, c.load_calls);
    EXPECT_EQ(g_loader.released, c.released);
    EXPECT_EQ(g_loader.taken - g_loader.released, c.load_calls > 0 && c.loader.loads ? 1 : 0)
        << "only the first load's reference stays";
  }
}

}  // namespace
}  // namespace kestrel
