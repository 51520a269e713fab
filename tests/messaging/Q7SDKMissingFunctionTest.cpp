// The binding against a library that lacks one factory function (found
// first on the library path), and against a library that is not there.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "messaging/MessagingError.h"
#include "messaging/Q7SDK.h"
#include "messaging/U_Q7Communication.h"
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

}  // namespace
}  // namespace kestrel
