// No Tuxedo client anywhere on the library path.
#include <gtest/gtest.h>

#include <string>

#include "EntryPointChecks.h"
#include "ServiceFixture.h"
#include "platform/Gbk.h"
#include "tuxedo/Tuxedo.h"
#include "tuxedo/TuxedoService.h"

namespace kestrel {
namespace {

// A missing client is not a load error: the error text stays empty and no entry point is set.
TEST(TuxedoWithoutClient, LoadSequenceLeavesEveryEntryPointUnset) {
  InitTuxedoBinding();
  EXPECT_FALSE(TuxedoClientLoaded());
  EXPECT_EQ(TuxedoLoadError(), "");
  EXPECT_EQ(test::CountSet(TuxedoEntryPoints()), 0);
}

class TuxedoWithoutClientService : public test::ServiceFixture {};

TEST_F(TuxedoWithoutClientService, OpenNamesTheMissingClientAndCloseDoesNothing) {
  TTuxedoService service(log_.get());
  try {
    service.Open();
    ADD_FAILURE() << "Open succeeded without a client";
  } catch (const TTuxedoError& e) {
    // The message is GBK bytes, so the expected text is converted before comparing.
    EXPECT_EQ(std::string(e.what()),
              GBK("找不到文件wtuxws32.dll, 请确认是否已经安装Tuxedo客户端!"));
  }
  EXPECT_FALSE(service.Connected());
  // Nothing was opened, so Close has to cope with a service that has no connection.
  EXPECT_NO_THROW(service.Close());
}

}  // namespace
}  // namespace kestrel
