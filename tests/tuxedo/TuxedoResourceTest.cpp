// The connection pool creating a TTuxedoService.
#include "tuxedo/TuxedoResource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ServiceFixture.h"
#include "db/U_ResourceManager.h"
#include "tuxedo/Tuxedo.h"
#include "tuxedo/TuxedoService.h"

namespace kestrel {
namespace {

using ::testing::ElementsAre;

class TuxedoResourceTest : public test::ServiceFixture {
 protected:
  // Asks for the same index and class name each time, so repeated calls on one manager address the
  // same pool entry.
  TTuxedoService* Service(TResourceManager& manager) {
    return manager.GetResource<TTuxedoService>(kTaskResourceIndex, TTuxedoService::kClassName);
  }
  int TpInitCalls() const {
    const auto calls = Calls();
    // Counts entries that are exactly "tpinit", so failed attempts count as well.
    return static_cast<int>(std::count(calls.begin(), calls.end(), "tpinit"));
  }
};

TEST_F(TuxedoResourceTest, PoolOpensOneServiceAndClosesItWhenFreed) {
  {
    TResourceManager manager([] { return std::string(); });
    RegisterTuxedoService(manager);
    TTuxedoService* service = Service(manager);
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(service->Connected());
    EXPECT_EQ(Service(manager), service);
    EXPECT_EQ(TpInitCalls(), 1);
    client_->ClearCalls();
  }
  // Leaving the block destroyed the manager, which closes the service: its context is selected
  // first, then terminated.
  EXPECT_THAT(Calls(), ElementsAre("wsc:tpsetctxt 1", "tpterm 1"));
}

TEST_F(TuxedoResourceTest, FailedOpenKeepsNothing) {
  TResourceManager manager([] { return std::string(); });
  RegisterTuxedoService(manager);
  // The first request uses up the five failures and throws. The second opens at its first attempt,
  // which makes 5 + 1 = 6 calls and shows that no failed service was kept.
  client_->FailTpInit(5, 12);
  EXPECT_THROW(Service(manager), TTuxedoError);

  TTuxedoService* service = Service(manager);
  EXPECT_TRUE(service->Connected());
  EXPECT_EQ(TpInitCalls(), 6);
}

}  // namespace
}  // namespace kestrel
