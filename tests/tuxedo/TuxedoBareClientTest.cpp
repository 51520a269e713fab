// The stand-in client alone on the library path: no context library and no
// "vc_ssh_ext_lib.dll".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EntryPointChecks.h"
#include "ServiceFixture.h"
#include "platform/Gbk.h"
#include "tuxedo/Tuxedo.h"
#include "tuxedo/TuxedoService.h"

namespace kestrel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class TuxedoBareClientTest : public test::ServiceFixture {};

TEST_F(TuxedoBareClientTest, ContextGroupStaysUnset) {
  ASSERT_TRUE(TuxedoClientLoaded());
  // nullptr and false make the check expect null for each entry of the context and extended
  // groups, which leaves the client group's 16.
  test::ExpectEntryPoints(TuxedoEntryPoints(), "wtuxws32.dll", nullptr, false);
  EXPECT_EQ(test::CountSet(TuxedoEntryPoints()), 16);
}

TEST_F(TuxedoBareClientTest, WithoutAddressLibraryTheClientNameIsZeroAddressAndTheFailureLogged) {
  TTuxedoService service(log_.get());
  service.Open();

  // Open has to succeed despite the missing library, or there would be no tpinit data to look at
  // here.
  EXPECT_EQ(std::string(client_->LastTpInit()->cltname), "0.0.0.0");
  const std::string logged = AllLogText();
  EXPECT_THAT(logged,
              HasSubstr(GBK("[GetComputerLocalIP] 函数调用异常：vc_ssh_ext_lib.dll找不到")));
  EXPECT_THAT(logged, HasSubstr("KESTREL_error_"));
  EXPECT_THAT(logged, Not(HasSubstr(test::kTuxedoPassword)));
}

TEST_F(TuxedoBareClientTest, WithoutATaskLogTheFailureGoesToACallServiceLog) {
  { TTuxedoService(nullptr).Open(); }
  // The temporary service is already destroyed at this point, so its log is read after its whole
  // life.
  const std::string logged = AllLogText();
  EXPECT_THAT(logged, HasSubstr("CallService_error_"));
  EXPECT_THAT(logged, HasSubstr(GBK("[GetComputerLocalIP] 函数调用异常：")));
  EXPECT_THAT(logged, Not(HasSubstr(test::kTuxedoPassword)));
}

TEST_F(TuxedoBareClientTest, WithoutContextLibraryCloseTerminatesTheCurrentContext) {
  TTuxedoService service(log_.get());
  service.Open();
  EXPECT_TRUE(service.Connected());
  EXPECT_EQ(service.Context(), 0);
  // Drops the calls made by Open, so that the list below holds just what Close does.
  client_->ClearCalls();

  service.Close();
  EXPECT_THAT(Calls(), ElementsAre("tpterm 1"));
}

// tpclose belongs to the context group, which is unset here. An id is set without opening, so
// Close gets as far as needing the function and must report its absence instead of calling a null
// pointer.
TEST_F(TuxedoBareClientTest, ConnectionIdModeWithoutTpCloseFailsClearly) {
  TTuxedoService service(log_.get());
  service.SetMode(TTuxedoMode::ConnectionId);
  service.SetConnectionId(7);
  try {
    service.Close();
    ADD_FAILURE() << "Close without tpclose succeeded";
  } catch (const TTuxedoError& e) {
    EXPECT_EQ(std::string(e.what()), GBK("Tuxedo断开连接时异常：Tuxedo客户端中找不到函数tpclose"));
  }
}

TEST_F(TuxedoBareClientTest, FailedOpenKeepsThePasswordOutOfTheErrorAndTheLog) {
  // Five failures use up all attempts of one Open; with fewer, a later attempt would succeed.
  client_->FailTpInit(5, 6);
  TTuxedoService service(log_.get());
  try {
    service.Open();
    ADD_FAILURE() << "Open succeeded";
  } catch (const TTuxedoError& e) {
    // The error number 6 is followed directly by the client's own text, "TP error 6".
    EXPECT_EQ(std::string(e.what()), GBK("服务初始化失败(TPInit)!\r\n错误号:") + "6TP error 6");
  }
  // Shows that the password did reach the client; otherwise its absence from the log would prove
  // nothing.
  EXPECT_EQ(std::string(client_->LastTpInit()->passwd), test::kTuxedoPassword);
  EXPECT_THAT(AllLogText(), Not(HasSubstr(test::kTuxedoPassword)));
}

}  // namespace
}  // namespace kestrel
