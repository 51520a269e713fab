// Start-up as the host sees it: the failure lines, and threads that come
// before thread 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "config/TaskConfig.h"
#include "dbf/ExchangeFolderClaim.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "q7sdk/Packet.h"
#include "support/messaging/Eventually.h"
#include "support/messaging/RefusedPort.h"
#include "task/TaskHarness.h"

namespace kestrel::test {
namespace {

using ::testing::Contains;

const std::vector<int> kAllThreads = {1, 2, 3, 4, 5, 6};

struct StartFailure {
  const char* name;
  std::function<void(TConfig&)> settings;
  int host_threads = 6;
  const char* sql = nullptr;            // run on the database before the start
  std::function<std::string()> reason;  // GBK, what follows "初始化失败："
  bool reason_is_prefix = false;
  const char* host_connection_string = nullptr;  // the database's when null
};

// GoogleTest picks this up to print the parameter; without it a failure would show the struct's
// raw bytes.
void PrintTo(const StartFailure& c, std::ostream* out) { *out << c.name; }

// Refuses connections until the test program ends.
std::uint16_t RefusingPort() {
  static const RefusedPort refused;
  return refused.port();
}

class TaskStartFailureTest : public ::testing::TestWithParam<StartFailure> {};

TEST_P(TaskStartFailureTest, EndsEveryThreadWithTheReasonInTheHostLog) {
  const StartFailure& c = GetParam();
  TaskHarness::Options options;
  options.settings = c.settings;
  options.host_threads = c.host_threads;
  if (c.host_connection_string != nullptr)
    options.host_connection_string = c.host_connection_string;
  TaskHarness h(options);
  if (c.sql != nullptr) h.db().Execute(c.sql);

  h.Start(kAllThreads);
  ASSERT_TRUE(h.WaitForThreads()) << h.Transcript();

  const std::vector<std::string> errors = h.Lines(kHostLogError);
  ASSERT_EQ(errors.size(), 1u) << h.Transcript();
  const std::string expected = GBK("初始化失败:") + GBK("初始化失败：") + c.reason();
  if (c.reason_is_prefix) {
    EXPECT_EQ(errors[0].substr(0, expected.size()), expected) << h.Transcript();
  } else {
    EXPECT_EQ(errors[0], expected) << h.Transcript();
  }
  EXPECT_EQ(errors[0].find("Secret"), std::string::npos) << "the password shows";
  EXPECT_EQ(h.probes().StartedCount(), 0) << "no role runs after a failed start-up";
  EXPECT_FALSE(h.LineIndex(GBK("初始化完毕")));
  EXPECT_TRUE(h.task().Stopped);
  EXPECT_FALSE(h.task().Started);
  ASSERT_FALSE(h.Lines().empty());
  EXPECT_EQ(h.Lines().back(), GBK("线程[1]号请求发送线程结束!")) << h.Transcript();
  EXPECT_TRUE(h.LineIndex(GBK("开始释放内存数据...")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaskStartFailureTest,
    ::testing::Values(
        StartFailure{"NoArAddress", [](TConfig& c) { c.ARIP = ""; }, 6, nullptr,
                     [] { return GBK("请配置AR连接参数！"); }},
        StartFailure{"NoArPort", [](TConfig& c) { c.ARPort = 0; }, 6, nullptr,
                     [] { return GBK("请配置AR连接参数！"); }},
        StartFailure{"HostRunsTwoThreads", nullptr, 2, nullptr,
                     [] {
                       return GBK(
                           "当前需要的线程数:(3)大于总线程数:(2),请到[W9]->[系统管理]->"
                           "[转换机]->[转换机任务维护]界面配置对应线程数!");
                     }},
        StartFailure{"ArServerRefuses", [](TConfig& c) { c.ARPort = RefusingPort(); }, 6, nullptr,
                     [] { return GBK("AR连接失败：["); }, true},
        StartFailure{
            "DatabaseThreadCountBelowSix", nullptr, 6,
            "update tconvertset set l_thread_count = 5 where l_serial_no = 1",
            [] { return GBK("任务线数小于6个,已自动更新任务线程数为6个，请重新启动任务!"); }},
        StartFailure{
            "NoDatabaseThreadCountRow", nullptr, 6, "delete from tconvertset",
            [] { return GBK("任务线程数记录不存在,已自动添加任务线程数为6个，请重新启动任务!"); }},
        // The connection string's own faults, not a failing settings statement.
        StartFailure{"EmptyConnectionString", nullptr, 6, nullptr,
                     [] { return std::string("The host handed over an empty connection string"); },
                     true, ""},
        StartFailure{"UnsupportedProvider", nullptr, 6, nullptr,
                     [] {
                       return std::string(
                           "The connection string's provider SQLOLEDB is not supported");
                     },
                     true, "Provider=SQLOLEDB;Data Source=s;Password=Secret-42"},
        StartFailure{"MalformedConnectionString", nullptr, 6, nullptr,
                     [] {
                       return std::string(
                           "The connection string is malformed: the value of the key Password "
                           "has no closing '");
                     },
                     false, "Provider=MSDASQL;DSN=k;Password='Secret-42"},
        StartFailure{"NoOracleDriver", nullptr, 6, nullptr,
                     [] { return std::string("No Oracle ODBC driver is installed"); }, true,
                     "Provider=OraOLEDB.Oracle;Data Source=orcl;User ID=u;Password=Secret-42"},
        StartFailure{"NoScrambleKeys", nullptr, 6,
                     "delete from TSYSCONFIGURE where VC_VALUE_NAME in "
                     "('PasswordScrambleKey', 'PasswordFallbackKey')",
                     [] { return ScrambleKeysMissingMessage(); }},
        // The AR parameters are checked before the keys.
        StartFailure{"NoArAddressNorScrambleKeys", [](TConfig& c) { c.ARIP = ""; }, 6,
                     "delete from TSYSCONFIGURE where VC_VALUE_NAME in "
                     "('PasswordScrambleKey', 'PasswordFallbackKey')",
                     [] { return GBK("请配置AR连接参数！"); }}),
    [](const ::testing::TestParamInfo<StartFailure>& info) {
      return std::string(info.param.name);
    });

TEST(TaskStart, DatabaseThreadCountBelowSixOrMissingIsCorrectedForTheNextStart) {
  for (const char* fault : {"update tconvertset set l_thread_count = 5 where l_serial_no = 1",
                            "delete from tconvertset"}) {
    SCOPED_TRACE(fault);
    TaskHarness h;
    h.db().Execute(fault);
    h.Start(kAllThreads);
    ASSERT_TRUE(h.WaitForThreads());
    EXPECT_EQ(h.db().Scalar("select l_thread_count from tconvertset where l_serial_no = 1"), "6");
    h.Start(kAllThreads);
    ASSERT_TRUE(h.WaitForLine(GBK("初始化完毕"))) << h.Transcript();
    EXPECT_TRUE(h.Stop());
  }
}

// The host may start the task again at once: a database that refused the
// settings is given a pause before the failure, not a new connection a
// second later.
TEST(TaskStart, ADatabaseThatCannotBeReachedFailsTheStartOnlyAfterThreeSeconds) {
  TaskHarness::Options options;
  options.host_connection_string = "Driver=SQLite3;Database=/nonexistent/directory/kestrel.db";
  TaskHarness h(options);
  const auto start = std::chrono::steady_clock::now();
  h.Start(kAllThreads);
  ASSERT_TRUE(h.WaitForThreads()) << h.Transcript();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
  const std::vector<std::string> errors = h.Lines(kHostLogError);
  ASSERT_EQ(errors.size(), 1u) << h.Transcript();
  EXPECT_EQ(errors[0].rfind(GBK("初始化失败:初始化失败：[Error]"), 0), 0u) << h.Transcript();
}

// The host's own count is checked against three; the database's against six.
TEST(TaskStart, HostRunningThreeThreadsPasses) {
  TaskHarness::Options options;
  options.host_threads = 3;
  TaskHarness h(options);
  // Six threads start all the same: host_threads sets the count the host reports, not how many
  // threads run.
  h.Start(kAllThreads);
  ASSERT_TRUE(h.WaitForLine(GBK("初始化完毕"))) << h.Transcript();
  EXPECT_TRUE(h.Lines(kHostLogError).empty()) << h.Transcript();
  EXPECT_EQ(h.host().requests().thread_count, 1);
  EXPECT_EQ(h.host().requests().thread_count_task_ids, std::vector<platform::WParam>{1});
  EXPECT_TRUE(h.Stop());
}

TEST(TaskStart, SuccessfulStartUpReportsItsStepsAndFillsTheTask) {
  TaskHarness h;
  h.Start(kAllThreads);
  ASSERT_TRUE(h.WaitForLine(GBK("初始化完毕"))) << h.Transcript();
  const std::string address = "127.0.0.1:" + std::to_string(h.ar().port());
  const auto connecting = h.LineIndex(GBK("开始连接：") + address);
  const auto connected = h.LineIndex(GBK("AR连接成功"));
  const auto ready = h.LineIndex(GBK("初始化完毕"));
  ASSERT_TRUE(connecting && connected && ready) << h.Transcript();
  EXPECT_LT(*connecting, *connected);
  EXPECT_LT(*connected, *ready);
  EXPECT_TRUE(h.ar().WaitForClient());

  TRedirectTran& task = h.task();
  // The same eight digits end the three file names below, each in its own directory: 20261222
  // gives RZRQ_CX20261222.dbf under request.
  EXPECT_EQ(task.BusinessDate, 20261222u);
  EXPECT_EQ(task.RequestFileName,
            platform::JoinPath(platform::JoinPath(h.dir(), "request"), "RZRQ_CX20261222.dbf"));
  EXPECT_EQ(task.AnswerFileName,
            platform::JoinPath(platform::JoinPath(h.dir(), "response"), "RZRQ_YD20261222.dbf"));
  EXPECT_EQ(task.TargetFileName,
            platform::JoinPath(platform::JoinPath(h.dir(), "target"), "RZRQ_BD20261222.dbf"));
  EXPECT_TRUE(platform::FileExists(task.RequestFileName));
  EXPECT_EQ(task.PriceTypes.Count(), 6);
  EXPECT_THAT(h.TaskLog("COM"), Contains(GBK("查询到6条价格类型转换信息")));
  EXPECT_TRUE(h.Stop());
}

std::string ClaimError(TExchangeFolderClaim& claim, const std::string& folder) {
  try {
    claim.Claim({folder}, 9);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Another task of this process holds the answer folder: start-up fails before
// the login. A running task holds all three folders and gives them back at
// its stop.
TEST(TaskStart, ClaimsItsExchangeFoldersWhileItRuns) {
  TaskHarness h;
  const std::string response = platform::JoinPath(h.dir(), "response");
  {
    TExchangeFolderClaim other;
    other.Claim({response}, 9);
    h.Start(kAllThreads);
    ASSERT_TRUE(h.WaitForThreads()) << h.Transcript();
    EXPECT_EQ(h.Lines(kHostLogError),
              std::vector<std::string>{GBK("初始化失败:") + GBK("初始化失败：") +
                                       GBK("交换目录已被任务[9]使用:") + response})
        << h.Transcript();
    EXPECT_FALSE(h.LineIndex(GBK("开始连接：")));
  }

  h.Start(kAllThreads);
  ASSERT_TRUE(h.WaitForLine(GBK("初始化完毕"))) << h.Transcript();
  TExchangeFolderClaim later;
  for (const char* folder : {"request", "response", "target"}) {
    EXPECT_EQ(ClaimError(later, platform::JoinPath(h.dir(), folder)),
              GBK("交换目录已被任务[1]使用:") + platform::JoinPath(h.dir(), folder));
  }
  ASSERT_TRUE(h.Stop());
  EXPECT_EQ(ClaimError(later, platform::JoinPath(h.dir(), "request")), "");
}

// The task logs in before it reads the business date and the reference data:
// a request that came meanwhile is answered when a later step fails.
TEST(TaskStart, ARequestThatCameDuringAFailingStartUpIsAnsweredAsNotForwarded) {
  TaskHarness h;
  h.db().Execute("update tconvertset set l_thread_count = 5 where l_serial_no = 1");
  std::int32_t serial = 0;
  const auto sink = h.task().HostLogSink;
  h.task().HostLogSink = [&h, &serial, sink](int level, const std::string& text) {
    if (text == GBK("AR连接成功")) {
      // Thread 1 waits here until the request is queued.
      serial = h.ar().SendRequest(701, 8, 1234, {"fund_account"}, {{"10086"}});
      Eventually([&] { return h.task().RequestQueue.Count() == 1; });
    }
    sink(level, text);
  };
  h.Start(kAllThreads);
  ASSERT_TRUE(h.WaitForThreads()) << h.Transcript();
  ASSERT_TRUE(h.LineIndex(GBK("任务线数小于6个"))) << h.Transcript();

  const auto answer = h.ar().AnswerTo(serial);
  ASSERT_TRUE(answer.has_value()) << h.Transcript();
  ASSERT_NE(answer->Body(), nullptr);
  const q7sdk::Packet body = q7sdk::DecodePacket(*answer->Body());
  ASSERT_EQ(body.rows.size(), 1u);
  EXPECT_EQ(body.rows[0], (std::vector<std::string>{"4", GBK("请求未能转发:任务初始化失败")}));
}

TEST(TaskStart, ThreadsStartedLongBeforeThreadOneStartTheirRolesOnlyAfterStartUp) {
  TaskHarness h;
  h.Start({2, 3, 4, 5, 6});
  // Past their first pause and polling for the start-up: nothing may start yet.
  ASSERT_TRUE(Eventually([&] { return h.task().StartWaiters.Count() == 5; }));
  EXPECT_EQ(h.probes().StartedCount(), 0);
  EXPECT_TRUE(h.Lines().empty()) << h.Transcript();

  h.Start({1});
  ASSERT_TRUE(h.WaitForLine(GBK("[6]号标的数据解析线程开始运行"))) << h.Transcript();
  ASSERT_TRUE(Eventually([&] { return h.probes().StartedCount() == 6; }));
  EXPECT_FALSE(h.probes().started_before_start_up);
  const auto ready = h.LineIndex(GBK("初始化完毕"));
  ASSERT_TRUE(ready);
  for (const char* line : {"[2]号应答发送线程开始运行", "[3]号状态监控线程开始运行",
                           "[4]号回报解析线程开始运行", "[5]号回报数据匹配线程开始运行",
                           "[6]号标的数据解析线程开始运行", "[1]号请求发送线程开始运行"}) {
    const auto at = h.LineIndex(platform::Utf8ToGbk(line));
    ASSERT_TRUE(at) << line << "\n" << h.Transcript();
    EXPECT_GT(*at, *ready) << line;
  }
  EXPECT_TRUE(h.Stop());
}

TEST(TaskStart, AStoredValueBeyondItsRangeIsUsedAtItsBoundWithOneLine) {
  TaskHarness h;
  h.db().Execute(
      "update TSYSCONFIGURE set VC_VALUE = '99999' where VC_VALUE_NAME = "
      "'iReqSendedWait' and VC_TAB_CAPTION = '1'");
  h.Start(kAllThreads);
  ASSERT_TRUE(h.WaitForLine(GBK("初始化完毕"))) << h.Transcript();
  EXPECT_EQ(h.task().Config.iReqSendedWait, 500);
  EXPECT_THAT(h.TaskLog("COM"),
              Contains(GBK("设置值超出范围,按最近的界限使用:iReqSendedWait=99999(0~500): 500")));
  EXPECT_TRUE(h.Stop());
}

}  // namespace
}  // namespace kestrel::test
