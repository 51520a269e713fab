// The run and its end: the stop message, a role that fails, and what the
// task still holds when it stops or is destroyed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "forward/RequestIntake.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "platform/Messages.h"
#include "q7sdk/Packet.h"
#include "support/messaging/ConnectionFaults.h"
#include "support/messaging/Eventually.h"
#include "support/messaging/ScriptedConnection.h"
#include "task/TaskHarness.h"

namespace kestrel::test {
namespace {

using ::testing::Contains;

const std::vector<int> kAllThreads = {1, 2, 3, 4, 5, 6};

void StartAndWaitForAllRoles(TaskHarness& h) {
  h.Start(kAllThreads);
  ASSERT_TRUE(Eventually([&] { return h.probes().StartedCount() == 6; }, kTaskTimeout))
      << h.Transcript();
}

struct StopCase {
  const char* name;
  std::chrono::milliseconds writer_linger;  // after the stop, before the writer returns
  std::chrono::milliseconds roles_linger;   // the same for threads 2 to 6
  bool waits_for_roles;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class TaskStopTest : public ::testing::TestWithParam<StopCase> {};

// The main thread says it waits only when a role is still counted in.
TEST_P(TaskStopTest, StopMessageEndsEveryRole) {
  const StopCase& c = GetParam();
  TaskHarness h;
  h.task().Roles.RequestWriter = ProbeRole(h.probes(), c.writer_linger);
  for (auto& role : h.task().Roles.WorkerRoles) role = ProbeRole(h.probes(), c.roles_linger);
  StartAndWaitForAllRoles(h);

  EXPECT_EQ(h.SendStop(), kStopTaskAnswer);
  ASSERT_TRUE(h.WaitForThreads()) << h.Transcript();

  EXPECT_EQ(h.task().ThreadCounter.Count(), 0);
  EXPECT_TRUE(h.Lines(kHostLogError).empty()) << h.Transcript();
  EXPECT_EQ(h.LineIndex(GBK("主线程等待其他线程退出")).has_value(), c.waits_for_roles)
      << h.Transcript();
  const auto freeing = h.LineIndex(GBK("开始释放内存数据..."));
  ASSERT_TRUE(freeing);
  for (const char* line :
       {"[2]号应答发送线程已退出...", "[3]号状态监控线程已退出...", "[4]号回报解析线程已退出...",
        "[5]号回报数据匹配线程已退出...", "[6]号标的数据解析线程已退出..."}) {
    const auto at = h.LineIndex(platform::Utf8ToGbk(line));
    ASSERT_TRUE(at) << line << "\n" << h.Transcript();
    EXPECT_LT(*at, *freeing) << "the roles end before the memory is released: " << line;
  }
  EXPECT_TRUE(h.LineIndex(GBK("线程[1]号请求发送线程停止运行!")));
  EXPECT_EQ(h.Lines().back(), GBK("线程[1]号请求发送线程结束!"));
  EXPECT_TRUE(h.task().WriterEnded);
}

INSTANTIATE_TEST_SUITE_P(Cases, TaskStopTest,
                         ::testing::Values(StopCase{"RolesStillRunning", 0ms, 400ms, true},
                                           StopCase{"RolesAlreadyOut", 400ms, 0ms, false}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return std::string(info.param.name);
                         });

class TaskFailingRoleTest : public ::testing::TestWithParam<int> {};

// One failing role ends the others and the writer; the line names its role.
TEST_P(TaskFailingRoleTest, EndsTheRunWithItsOwnLabel) {
  const int failing = GetParam();
  TaskHarness h;
  RoleProbes& probes = h.probes();
  h.task().Roles.WorkerRoles[static_cast<std::size_t>(failing - 2)] = [&probes](TTaskState&,
                                                                                int n) {
    ++probes.started[n];
    // Fails once every other role is running.
    while (probes.StartedCount() < 6) std::this_thread::sleep_for(5ms);
    throw std::runtime_error("broken " + std::to_string(n));
  };
  h.Start(kAllThreads);
  ASSERT_TRUE(h.WaitForThreads()) << h.Transcript();

  static const char* const kLabels[] = {"",
                                        "",
                                        "应答发送线程",
                                        "状态监控线程",
                                        "回报解析线程",
                                        "回报数据匹配线程",
                                        "标的数据解析线程"};
  const std::string expected = "[" + std::to_string(failing) + GBK("]号") +
                               platform::Utf8ToGbk(kLabels[failing]) +
                               GBK("异常停止运行,异常信息:") + "broken " + std::to_string(failing);
  EXPECT_EQ(h.Lines(kHostLogError), std::vector<std::string>{expected}) << h.Transcript();
  EXPECT_EQ(probes.StartedCount(), 6);
  EXPECT_TRUE(h.task().Stopped);
  EXPECT_EQ(h.Lines().back(), GBK("线程[1]号请求发送线程结束!"));
}

INSTANTIATE_TEST_SUITE_P(Threads, TaskFailingRoleTest, ::testing::Values(2, 3, 4, 5, 6));

TEST(TaskRun, FailingRequestWriterStillStopsTheTask) {
  TaskHarness h;
  h.task().Roles.RequestWriter = [](TTaskState&, int) { throw std::runtime_error("writer down"); };
  h.Start(kAllThreads);
  ASSERT_TRUE(h.WaitForThreads()) << h.Transcript();
  EXPECT_EQ(
      h.Lines(kHostLogError),
      std::vector<std::string>{GBK("[1]号请求发送线程异常停止运行,异常信息:") + "writer down"});
  EXPECT_TRUE(h.task().WriterEnded);
  EXPECT_EQ(h.Lines().back(), GBK("线程[1]号请求发送线程结束!"));
}

// The stop answers what it took in and will not write, before the connection
// closes: a request still queued for the writer, one that came after the
// stop message while the roles were ending, and one that came while the stop
// was sending those answers.
TEST(TaskRun, TheStopAnswersTheRequestsItTookInAsNotForwarded) {
  ConnectionFaults faults;
  TaskHarness h;
  // The answer sender's place: ends once intake has answered the late request.
  h.task().Roles.WorkerRoles[0] = [](TTaskState& task, int) {
    while (task.RolesGoOn()) WaitWithMessages(10);
    Eventually([&] { return task.AnswerQueue.Count() > 0; }, kTaskTimeout);
  };
  std::int32_t during = 0;
  std::atomic<bool> came_during{false};
  faults.BeforeEachSend([&] {
    if (came_during.exchange(true)) return;
    // The stop's first answer: the two before are off the queue by now.
    during = h.ar().SendRequest(703, 8, 3, {"fund_account"}, {{"10086"}});
    Eventually([&] { return h.task().AnswerQueue.Count() > 0; }, kTaskTimeout);
  });
  h.Start(kAllThreads);
  ASSERT_TRUE(h.WaitForLine(GBK("[1]号请求发送线程开始运行"))) << h.Transcript();
  const std::int32_t queued = h.ar().SendRequest(701, 8, 1, {"fund_account"}, {{"10086"}});
  ASSERT_TRUE(Eventually([&] { return h.task().RequestQueue.Count() == 1; }, kTaskTimeout));
  EXPECT_EQ(h.SendStop(), kStopTaskAnswer);
  const std::int32_t late = h.ar().SendRequest(702, 8, 2, {"fund_account"}, {{"10086"}});
  ASSERT_TRUE(h.WaitForThreads()) << h.Transcript();
  ASSERT_TRUE(came_during);

  for (const std::int32_t serial : {queued, late, during}) {
    const auto answer = h.ar().AnswerTo(serial);
    ASSERT_TRUE(answer.has_value()) << serial << "\n" << h.Transcript();
    ASSERT_NE(answer->Body(), nullptr);
    const q7sdk::Packet body = q7sdk::DecodePacket(*answer->Body());
    ASSERT_EQ(body.rows.size(), 1u);
    EXPECT_EQ(body.rows[0], (std::vector<std::string>{"4", GBK("请求未能转发:任务正在停止")}));
  }
}

// A request that passed intake's look at the stop flag just before the stop
// (or the failed start) began is held there, through a host-log line intake
// writes on its way, until the stop has answered everything else and closes
// the connection. It is not released unseen: its answer is made and sent
// into the closed connection, named in the "COM" log and counted in the
// line of answers lost with the connection.
struct HeldIntakeCase {
  const char* name;
  std::int32_t func_no;
  const char* held_at;  // intake's host-log line that holds it
  bool failing_start;
  const char* reason;
};

void PrintTo(const HeldIntakeCase& c, std::ostream* out) { *out << c.name; }

class TaskHeldIntakeTest : public ::testing::TestWithParam<HeldIntakeCase> {};

TEST_P(TaskHeldIntakeTest, IsAnsweredIntoTheClosedConnectionAndCounted) {
  const HeldIntakeCase& c = GetParam();
  TaskHarness h;
  if (c.failing_start) {
    h.db().Execute("update tconvertset set l_thread_count = 5 where l_serial_no = 1");
  }
  const std::string held_at = platform::Utf8ToGbk(c.held_at);
  std::atomic<bool> held{false};
  std::atomic<bool> closing{false};
  std::int32_t serial = 0;
  auto send_held_request = [&] {
    // An accepted request writes its line as it ends a run of refusals.
    if (c.func_no != 999) h.task().OverCapInARow = 1;
    serial = h.ar().SendRequest(c.func_no, 8, 7, {"fund_account"}, {{"10086"}});
    return Eventually([&] { return held.load(); }, kTaskTimeout);
  };
  const auto sink = h.task().HostLogSink;
  h.task().HostLogSink = [&, sink](int level, const std::string& text) {
    if (text == GBK("开始释放内存数据...")) closing = true;
    sink(level, text);
    if (text.find(held_at) != std::string::npos) {
      held = true;
      Eventually([&] { return closing.load(); }, kTaskTimeout);
    }
    // Thread 1 goes on to fail once intake holds the request.
    if (c.failing_start && text == GBK("AR连接成功")) send_held_request();
  };
  h.Start(kAllThreads);
  if (!c.failing_start) {
    ASSERT_TRUE(h.WaitForLine(GBK("[1]号请求发送线程开始运行"))) << h.Transcript();
    ASSERT_TRUE(send_held_request()) << h.Transcript();
    EXPECT_EQ(h.SendStop(), kStopTaskAnswer);
  }
  ASSERT_TRUE(h.WaitForThreads()) << h.Transcript();
  ASSERT_TRUE(held) << h.Transcript();

  const std::string answer_of = GBK("SenderID[7]功能号[") + std::to_string(c.func_no) + "]";
  const std::string sent = answer_of + GBK("应答:");
  const std::string not_sent = answer_of + GBK("应答发送失败:");
  std::vector<std::string> sends, failures;
  for (const std::string& line : h.TaskLog("COM")) {
    if (line.find(sent) != std::string::npos) sends.push_back(line);
    if (line.find(not_sent) != std::string::npos) failures.push_back(line);
  }
  ASSERT_EQ(sends.size(), 1u) << h.Transcript();
  EXPECT_NE(sends[0].find(platform::Utf8ToGbk(c.reason)), std::string::npos) << sends[0];
  EXPECT_EQ(failures.size(), 1u);
  EXPECT_THAT(h.Lines(kHostLogError),
              Contains(::testing::HasSubstr(GBK(",连接断开,1个应答未能发送"))))
      << h.Transcript();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaskHeldIntakeTest,
    ::testing::Values(HeldIntakeCase{"AcceptedAtTheStop", 701, "等待应答的请求已低于上限", false,
                                     "请求未能转发:任务正在停止"},
                      HeldIntakeCase{"UnsupportedAtTheStop", 999,
                                     "收到非本转换程序可以处理的功能号[999]", false,
                                     "功能号999不支持"},
                      HeldIntakeCase{"AcceptedDuringAFailingStart", 701, "等待应答的请求已低于上限",
                                     true, "请求未能转发:任务初始化失败"}),
    [](const ::testing::TestParamInfo<HeldIntakeCase>& info) { return info.param.name; });

TEST(TaskRun, ThreadNumbersAboveSixRunNoRole) {
  TaskHarness h;
  h.Start({1, 7});
  ASSERT_TRUE(h.WaitForLine(GBK("初始化完毕")));
  ASSERT_TRUE(h.Stop());
  EXPECT_EQ(h.probes().started[1].load(), 1);
  for (const std::string& line : h.Lines()) EXPECT_EQ(line.find("[7]"), std::string::npos) << line;
}

// Requests at every stage (queued, written and waiting, answered), an error
// answer and replies: each is released once, by StopTask or by destruction
// (the address sanitizer reports a leak or a second release).
void HoldOneOfEach(TTaskState& task) {
  auto* queued = new TReqResp;
  queued->SenderId = 1;
  auto* written = new TReqResp;
  written->SenderId = 2;
  auto* answered = new TReqResp;
  answered->SenderId = 3;
  auto* error_answer = new TReqResp;
  error_answer->SenderId = 4;
  task.WaitingList.Lock();
  task.WaitingList.Add(queued, queued->SenderId);
  task.WaitingList.Add(written, written->SenderId);
  task.WaitingList.Unlock();
  task.RequestQueue.Push(queued);
  task.AnswerQueue.Push(answered);
  task.AnswerQueue.Push(error_answer);
  task.ReplyQueue.Push(new TResponseData);
  task.ReplyQueue.Push(new TResponseData);
}

void ExpectNothingHeld(TTaskState& task) {
  EXPECT_EQ(task.RequestQueue.Count(), 0);
  EXPECT_EQ(task.AnswerQueue.Count(), 0);
  EXPECT_EQ(task.ReplyQueue.Count(), 0);
  TSortedListLock lock(task.WaitingList);
  EXPECT_EQ(task.WaitingList.Count(), 0);
}

TEST(TaskRun, StopReleasesEveryRequestReplyAndAnswerStillHeld) {
  TaskHarness h;
  StartAndWaitForAllRoles(h);
  HoldOneOfEach(h.task());
  ASSERT_TRUE(h.Stop());
  ExpectNothingHeld(h.task());
}

TEST(TaskRun, DestructionReleasesWhatIsHeldWithoutARun) {
  TaskHarness h;
  HoldOneOfEach(h.task());
}

TEST(TaskRun, DestructionAfterAStopReleasesThePriceTypesOnce) {
  TaskHarness h;
  StartAndWaitForAllRoles(h);
  ASSERT_TRUE(h.Stop());
  EXPECT_EQ(h.task().PriceTypes.Count(), 6);
  HoldOneOfEach(h.task());
}

// A run of requests refused over iMaxWaiting that lasts until the stop is
// counted at the stop, once the connection delivers nothing more.
TEST(TaskRun, ARunOfRefusalsOverTheCapIsCountedAtTheStop) {
  TaskHarness h;
  StartAndWaitForAllRoles(h);
  h.task().Config.iMaxWaiting = 1;
  const std::uint8_t message[] = {1, 2, 3};
  for (std::int32_t sender_id = 1; sender_id <= 3; ++sender_id) {
    OnQueryReceive(h.task(), 701, 8, sender_id, message, sizeof message);
  }
  ASSERT_TRUE(h.Stop());
  EXPECT_EQ(h.Lines(kHostLogError),
            (std::vector<std::string>{
                GBK("等待应答的请求已达上限[1],开始以错误应答"),
                GBK("任务停止时等待应答的请求仍达上限[1],此前2个请求已以错误应答")}))
      << h.Transcript();
  ExpectNothingHeld(h.task());
}

// The stop message while thread 1 is still in start-up: threads 2 to 6 end
// without their roles.
TEST(TaskRun, StopBeforeStartUpEndsTheWaitingThreadsWithoutRoles) {
  TaskHarness h;
  h.Start({2, 3, 4, 5, 6});
  EXPECT_EQ(h.SendStop(), kStopTaskAnswer);
  ASSERT_TRUE(h.WaitForThreads()) << h.Transcript();
  EXPECT_EQ(h.probes().StartedCount(), 0);
  EXPECT_TRUE(h.Lines().empty()) << h.Transcript();
}

// The stop message while thread 1 is in start-up, with thread 1 running: the
// window thread holds start-up at the task's first message to the host and
// sends the stop then. Start-up completes, the request writer ends at its
// first check and threads 2 to 6 end without their roles.
TEST(TaskRun, StopDuringStartUpEndsTheWriterAtItsFirstCheck) {
  TaskHarness::Options options;
  options.real_roles = true;
  TaskHarness h(options);
  h.host().RunOnWindowThread([&] {
    h.Start(kAllThreads);
    ASSERT_GT(platform::WaitForMessages(30000), 0) << "start-up sent nothing to the host";
    EXPECT_EQ(h.SendStop(), kStopTaskAnswer);
  });
  ASSERT_TRUE(h.WaitForThreads()) << h.Transcript();

  EXPECT_TRUE(h.Lines(kHostLogError).empty()) << h.Transcript();
  const auto ready = h.LineIndex(GBK("初始化完毕"));
  const auto writer = h.LineIndex(GBK("[1]号请求发送线程开始运行"));
  const auto writer_ended = h.LineIndex(GBK("线程[1]号请求发送线程停止运行!"));
  ASSERT_TRUE(ready && writer && writer_ended) << h.Transcript();
  EXPECT_LT(*ready, *writer);
  EXPECT_EQ(*writer_ended, *writer + 1) << "the writer wrote nothing in between\n"
                                        << h.Transcript();
  for (const char* label : {"[2]号", "[3]号", "[4]号", "[5]号", "[6]号"}) {
    EXPECT_FALSE(h.LineIndex(platform::Utf8ToGbk(label))) << label << "\n" << h.Transcript();
  }
  EXPECT_EQ(h.Lines().back(), GBK("线程[1]号请求发送线程结束!"));
}

// An error inside StopTask goes to both logs with the step it reached, and
// thread 1 still ends as usual.
TEST(TaskRun, AnErrorInStopTaskIsLoggedWithItsStep) {
  TaskHarness h;
  StartAndWaitForAllRoles(h);
  auto* connection = new ScriptedConnection({});
  connection->status = kQ7StatusUsable;
  connection->disconnect_raises = true;
  h.task().Comm->Disconnect();
  h.task().Comm->Connection = Q7Ptr<IConnectionInterface>::Adopt(connection);

  ASSERT_TRUE(h.Stop()) << h.Transcript();
  const std::string line = GBK("[StopTask]停止任务时发生异常[1]:the link would not close");
  EXPECT_EQ(h.Lines(kHostLogError), std::vector<std::string>{line}) << h.Transcript();
  EXPECT_THAT(h.TaskLog("error"), Contains(line));
  EXPECT_EQ(h.Lines().back(), GBK("线程[1]号请求发送线程结束!"));
  // The connection that would not close is released all the same.
  EXPECT_FALSE(h.task().Comm);
}

// A task stopped once comes to rest (no writer thread, no messaging
// objects, the pool's connection closed) and runs again when the host calls
// it anew.
TEST(TaskRun, StoppedTaskComesToRestAndStartsAgain) {
  TaskHarness h;
  EXPECT_TRUE(h.task().AtRest());
  EXPECT_FALSE(h.task().Log->WriterThreadRuns());
  const int fine_timer_holds = platform::FineTimerHolds();
  StartAndWaitForAllRoles(h);
  EXPECT_FALSE(h.task().AtRest());
  EXPECT_TRUE(h.task().Log->WriterThreadRuns());
  EXPECT_EQ(platform::FineTimerHolds(), fine_timer_holds + 1) << "the run holds the finest timer";
  ASSERT_TRUE(h.Stop());
  EXPECT_TRUE(h.task().AtRest());
  EXPECT_FALSE(h.task().Log->WriterThreadRuns());
  EXPECT_EQ(platform::FineTimerHolds(), fine_timer_holds) << "and gives it back at rest";
  EXPECT_FALSE(h.task().Comm);
  EXPECT_FALSE(h.task().Resources->HoldsConnections());
  for (auto& started : h.probes().started) started = 0;
  StartAndWaitForAllRoles(h);
  EXPECT_TRUE(h.task().Started);
  EXPECT_FALSE(h.task().WriterEnded);
  ASSERT_TRUE(h.Stop());
}

}  // namespace
}  // namespace kestrel::test
