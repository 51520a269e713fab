// TTuxedoService against the stand-in client with its context library and
// "vc_ssh_ext_lib.dll" on the library path.
#include "tuxedo/TuxedoService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ServiceFixture.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "tuxedo/Tuxedo.h"

namespace kestrel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class TuxedoServiceTest : public test::ServiceFixture {};

// Reads no further than the array's end, so a field filled to its last byte without a terminating
// zero still gives a proper string.
std::string Field(const char (&field)[kTpInitFieldSize]) {
  return std::string(field, strnlen(field, sizeof(field)));
}

TEST_F(TuxedoServiceTest, OpenFillsTpInitAndStoresTheContext) {
  TTuxedoService service(log_.get());
  service.Open();

  EXPECT_TRUE(service.Connected());
  EXPECT_EQ(service.Context(), 1);
  // The order matters: the buffer is freed after tpinit has read it, and the context is asked for
  // once the connection stands.
  EXPECT_THAT(Calls(), ElementsAre("tpalloc TPINIT 256", "tpinit", "tpfree", "wsc:tpgetctxt 1"));
  EXPECT_EQ(client_->OpenBuffers(), 0);

  const auto info = client_->LastTpInit();
  ASSERT_TRUE(info);
  const std::string exe = platform::HostExecutableFileName();
  // The user name is process id, colon and executable name cut to 30 characters; an id of 12345
  // leaves 24 of them for the name.
  EXPECT_EQ(Field(info->usrname),
            (std::to_string(platform::CurrentProcessId()) + ":" + exe).substr(0, 30));
  EXPECT_EQ(Field(info->cltname), "127.0.0.1");
  EXPECT_EQ(Field(info->passwd), test::kTuxedoPassword);
  EXPECT_EQ(info->flags, 32);
}

TEST_F(TuxedoServiceTest, ClientNameFollowsTheAddressFamily) {
  struct Case {
    const char* w92_ip6;
    const char* client_name;
  };
  // Of these values only "1" selects the IPv6 address; "yes" counts the same as "0". Six groups of
  // four digits, each with its colon, make exactly 30 bytes.
  const Case cases[] = {
      {"1", "fe80:0000:0000:0000:0202:b3ff:"},  // cut to 30 bytes
      {"0", "127.0.0.1"},
      {"yes", "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w92_ip6);
    platform::SetEnvironmentVariable("w92_ip6", c.w92_ip6);
    TTuxedoService service(log_.get());
    service.Open();
    EXPECT_EQ(Field(client_->LastTpInit()->cltname), c.client_name);
  }
}

TEST_F(TuxedoServiceTest, TpInitIsTriedFiveTimesFiftyMillisecondsApart) {
  struct Case {
    int failures;
    int tpinit_calls;
    bool opens;
  };
  // With four failures the fifth and last try succeeds; with five or nine, Open gives up after the
  // fifth call.
  const Case cases[] = {{0, 1, true}, {4, 5, true}, {5, 5, false}, {9, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    // The tpinit count below is for one case alone, so the calls of the case before must be gone.
    client_->Reset();
    client_->FailTpInit(c.failures, 12);
    TTuxedoService service(log_.get());
    const auto start = std::chrono::steady_clock::now();
    // Stays empty when Open returns normally, so one comparison below covers both outcomes.
    std::string error;
    try {
      service.Open();
    } catch (const TTuxedoError& e) {
      error = e.what();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(service.Connected(), c.opens);
    EXPECT_EQ(error, c.opens ? "" : GBK("服务初始化失败(TPInit)!\r\n错误号:") + "12TP error 12");
    EXPECT_THAT(error, Not(HasSubstr(test::kTuxedoPassword)));
    const auto calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "tpinit"), c.tpinit_calls);
    // Pauses lie between tries, not after the last: five calls mean four pauses, at least 200 ms,
    // and a single call means none.
    EXPECT_GE(elapsed, std::chrono::milliseconds(50 * (c.tpinit_calls - 1)));
    EXPECT_EQ(client_->OpenBuffers(), 0);
  }
}

TEST_F(TuxedoServiceTest, CloseTerminatesItsOwnContext) {
  TTuxedoService first(log_.get());
  TTuxedoService second(log_.get());
  first.Open();
  second.Open();  // now the current context is the second one
  client_->ClearCalls();

  first.Close();
  EXPECT_FALSE(first.Connected());
  // Context 1 is selected before tpterm; without that step the second service's connection would
  // be ended instead.
  EXPECT_THAT(Calls(), ElementsAre("wsc:tpsetctxt 1", "tpterm 1"));

  client_->ClearCalls();
  first.Close();  // already closed
  EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(TuxedoServiceTest, CloseInConnectionIdModeClosesAPositiveId) {
  struct Case {
    int connection_id;
    std::vector<std::string> calls;
  };
  // Only the positive id leads to a tpclose call; zero and negative ids are dropped silently, and
  // the id reads 0 afterwards in each case.
  const Case cases[] = {{7, {"wsc:tpclose 7"}}, {0, {}}, {-3, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection_id);
    client_->Reset();
    TTuxedoService service(log_.get());
    service.SetMode(TTuxedoMode::ConnectionId);
    service.SetConnectionId(c.connection_id);
    service.Close();
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(service.ConnectionId(), 0);
  }
}

TEST_F(TuxedoServiceTest, CloseFailureIsReportedAndTheServiceCountsAsClosed) {
  TTuxedoService service(log_.get());
  service.Open();
  // Something else ends the service's context behind its back.
  const TTuxedoEntryPoints& tux = TuxedoEntryPoints();
  // Ending the context through the raw entry points leaves the service still holding its number,
  // so its own tpsetctxt then fails with error 4.
  ASSERT_EQ(tux.tpsetctxt(service.Context(), 0), 0);
  ASSERT_EQ(tux.tpterm(), 0);

  try {
    service.Close();
    ADD_FAILURE() << "Close succeeded on a dead context";
  } catch (const TTuxedoError& e) {
    EXPECT_EQ(std::string(e.what()), GBK("Tuxedo断开连接时异常：") + "tpsetctxt: TP error 4");
  }
  // The connected state is cleared even though Close threw.
  EXPECT_FALSE(service.Connected());
}

TEST_F(TuxedoServiceTest, FreeingAnOpenServiceTerminatesItsContext) {
  {
    // The inner block ends the service's life before the calls are checked, so they are the
    // destructor's.
    TTuxedoService service(log_.get());
    service.Open();
    client_->ClearCalls();
  }
  EXPECT_THAT(Calls(), ElementsAre("wsc:tpsetctxt 1", "tpterm 1"));
}

}  // namespace
}  // namespace kestrel
