// The request writer: records per row, the answer's columns on the packer,
// its log lines and statistics, and who owns a request afterwards.
#include "forward/RequestWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "forward/AnswerTables.h"
#include "forward/RequestFixture.h"
#include "forward/RequestIntake.h"
#include "forward/RequestWriterPass.h"
#include "messaging/Q7SDK.h"
#include "platform/File.h"
#include "platform/Gbk.h"
#include "support/messaging/Eventually.h"

namespace kestrel {
namespace {

using test::RequestRow;

// A body row whose values the mapping accepts, so it becomes one record. Only the account and
// cashgroup_prop vary: a test passes text such as "not a number" for the latter to make the
// mapping of an otherwise good row fail.
RequestRow Row(const std::string& fund_account, const std::string& cashgroup_prop = "1") {
  return {{"branch_no", "8"},
          {"fund_account", fund_account},
          {"password", "secret"},
          {"exchange_type", "1"},
          {"entrust_prop", "0"},
          {"entrust_price", "1.5"},
          {"cashgroup_prop", cashgroup_prop}};
}

class RequestWriterTest : public test::RequestFixture {
 protected:
  void SetUp() override { OpenRequestFileForRun(task_, writer_); }

  // Takes the request just received off the queue and writes it.
  int WriteNext() {
    TReqResp* request = task_.RequestQueue.Pop();
    EXPECT_NE(request, nullptr);
    return request ? WriteRequest(task_, writer_, request) : -1;
  }

  // The columns the writer declared for a waiting request's answer.
  std::vector<std::string> DeclaredColumns(const TReqResp& request) {
    if (!request.Answer.declared) return {"<not declared>"};
    Q7Ptr<IR4Packer> packer = TQ7Comm::NewPacker();
    if (request.Answer.started) packer->StartPack();
    DeclareAnswerColumns(*packer, request.Answer.columns);
    packer->FinishPack();
    return test::Unpack(packer->PackedData(), packer->PackedLength()).columns;
  }

  std::vector<std::string> LinesContaining(const std::string& category, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : LogLines(category)) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }
};

TEST_F(RequestWriterTest, EachRowBecomesARecordAndTheRequestWaitsWithItsAnswerColumns) {
  Receive(701, 8, 4321, {Row("F1"), Row("F2")});
  EXPECT_EQ(WriteNext(), 2);

  const auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].columns.at("ZJZH").substr(0, 2), "F1");
  EXPECT_EQ(records[1].columns.at("ZJZH").substr(0, 2), "F2");
  EXPECT_EQ(records[1].columns.at("WBZDYXH"), "     4321");

  TReqResp* waiting = Waiting(4321);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(DeclaredColumns(*waiting),
            (std::vector<std::string>{"enable_amount", "transmit_amount"}));
  // While it waits it keeps no packer and no body, only the message's other
  // tags, which its answer goes back on.
  EXPECT_FALSE(waiting->Packer);
  Q7Ptr<IESBMessage> kept = NewESBMessage(0);
  kept->LoadBytes(waiting->RequestData.data(), waiting->RequestLength());
  std::int32_t body_length = -1;
  TagOf(*kept, 8)->RawBytes(&body_length, 0);
  EXPECT_EQ(body_length, 0);
  EXPECT_EQ(TagOf(*kept, 12)->AsInteger(0), 4321);
  EXPECT_EQ(TagOf(*kept, 5)->AsInteger(0), 701);

  EXPECT_EQ(LogLines("request"),
            (std::vector<std::string>{"startDoRequest iRet=0,iFuncId=701,isendid=4321",
                                      "startDoRequest iRet=0,iFuncId=701,isendid=4321"}));
  // The body is logged with zero bytes as 0x01 and the password's values masked.
  const auto taken =
      LinesContaining("COM", GBK("startDoRequest,取到请求iFuncId=701,isendid=4321,Msg="));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_NE(taken[0].find(GBK(",请求队列长度=0")), std::string::npos);
  EXPECT_EQ(taken[0].find("secret"), std::string::npos) << taken[0];
  EXPECT_NE(taken[0].find("\x01password\x01"), std::string::npos);
  EXPECT_NE(taken[0].find("\x01******\x01"), std::string::npos);
  EXPECT_EQ(taken[0].find('\0'), std::string::npos);
  EXPECT_EQ(MonitorRows()["8"].processed, 2);
  EXPECT_EQ(monitor_.TakeSecond().requests_sent, 2);
}

// The body as the COM line logs it, with "|" for the field mark 0x01.
std::string LoggedBody(const std::string& line) {
  const std::size_t from = line.find("Msg=");
  const std::size_t to = line.find(GBK(",请求队列长度="));
  if (from == std::string::npos || to == std::string::npos) return "<no body in " + line + ">";
  std::string body = line.substr(from + 4, to - from - 4);
  for (char& c : body) {
    if (c == '\x01') c = '|';
  }
  return body;
}

// No byte inside the packet can move the password column or keep part of a
// password in clear: a 0x01 of the packet is logged as the text \x01.
TEST_F(RequestWriterTest, PasswordsAreMaskedWhateverTheValuesAndNamesHold) {
  struct Case {
    const char* what;
    std::vector<RequestRow> rows;
    const char* logged;
  };
  const Case cases[] = {
      {"0x01 in another value",
       {{{"fund_account", "100001"},
         {"password", "LeakedPw0001"},
         {"stock_code", "600000\x01\x01"}}},
       "R4P1:SSS|1|fund_account|password|stock_code|100001|************|600000\\x01\\x01|"},
      {"0x01 in the password",
       {{{"password",
          "ab\x01"
          "cd"},
         {"fund_account", "F"}}},
       "R4P1:SS|1|password|fund_account|********|F|"},
      {"a password of separators",
       {{{"password", "\x01\x01"}, {"fund_account", "F"}}},
       "R4P1:SS|1|password|fund_account|********|F|"},
      {"0x01 in a name",
       {{{"fund\x01"
          "account",
          "F"},
         {"password", "Secret1"}}},
       "R4P1:SS|1|fund\\x01account|password|F|*******|"},
      {"upper case and two password columns, two rows",
       {{{"PASSWORD", "Secret1"}, {"x", "1"}, {"Password", "Secret2"}},
        {{"PASSWORD", "Secret3"}, {"x", "2"}, {"Password", "Secret4"}}},
       "R4P1:SSS|2|PASSWORD|x|Password|*******|1|*******|*******|2|*******|"},
  };
  std::int32_t sender_id = 700;
  for (const Case& c : cases) {
    Receive(702, 8, ++sender_id, c.rows);
    WriteNext();
    const auto taken =
        LinesContaining("COM", "iFuncId=702,isendid=" + std::to_string(sender_id) + ",Msg=");
    ASSERT_EQ(taken.size(), 1u) << c.what;
    EXPECT_EQ(LoggedBody(taken[0]), c.logged) << c.what;
  }
}

TEST_F(RequestWriterTest, AnswerColumnsOf705FollowTheQueryType) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"0", {"enable_balance", "enable_turnout_amount"}},
      {"104", {"acc_assure_ratio"}},
      {"7", {"finance_max_quota", "shortsell_max_quota"}},
      {"3", {}},
  };
  // Each case gets its own sender id, 101 to 104, because Waiting looks requests up by it and the
  // earlier ones are still on the list.
  std::int32_t sender_id = 100;
  for (const auto& [query_type, columns] : cases) {
    Receive(705, 8, ++sender_id, {{{"query_type", query_type}, {"fund_account", "F"}}});
    EXPECT_EQ(WriteNext(), 1);
    ASSERT_NE(Waiting(sender_id), nullptr);
    // For type 3 the expected list is empty, which also proves that a packer exists, since a
    // missing one would give the marker text instead.
    EXPECT_EQ(DeclaredColumns(*Waiting(sender_id)), columns) << query_type;
  }
  // 5 and the field spelt as the server spells it.
  Receive(705, 8, 200, {{{"query_type", "5"}}});
  WriteNext();
  EXPECT_EQ(DeclaredColumns(*Waiting(200)).back(), "vaild_balance");
}

TEST_F(RequestWriterTest, TheReplyFilesRecordCountsAreNotedBeforeTheFirstRecord) {
  // One reply file exists with two records and the other is missing, so the counts noted must be 2
  // and 0: a missing file counts as empty and does not stop the request.
  task_.AnswerFileName = dir_.File("RZRQ_YD20260105.dbf");
  task_.TargetFileName = dir_.File("RZRQ_BD20260105.dbf");  // not there yet
  ASSERT_TRUE(CreateDBFFile(task_.AnswerFileName, {"WBZDYXH|N|9", "BYZD|C|2"}));
  // Every call opens the file anew and lets go of it on return, so no handle of the test is left
  // when the writer counts the records.
  const auto append_reply = [&] {
    TZtDBF answers;
    OpenExchangeFile(answers, task_.AnswerFileName);
    answers.Append();
    answers.FieldByName("WBZDYXH").SetAsInteger(5);
    answers.Post();
  };
  append_reply();
  append_reply();

  Receive(701, 8, 5, {Row("F1"), Row("F2")});
  // A received request is on the waiting list before it is written, so the pointer can be taken
  // here and read again after WriteNext. That works only because this request is forwarded and
  // stays on the list.
  TReqResp* request = Waiting(5);
  ASSERT_NE(request, nullptr);
  EXPECT_FALSE(request->RecordCountsNoted());
  EXPECT_EQ(WriteNext(), 2);
  EXPECT_EQ(request->AnswerRecordsBefore, 2);
  EXPECT_EQ(request->TargetRecordsBefore, 0);
}

TEST_F(RequestWriterTest, ARequestThatCouldNotBeForwardedIsAnsweredWithErrorFourAndWhy) {
  // A failing mapping still counts as written in the monitor and logs -1.
  Receive(701, 8, 11, {Row("F1", "not a number")});
  // No body; a body that cannot be read; a body without rows.
  OnQueryReceive(task_, 703, 8, 12, nullptr, 0);
  const std::string junk = test::RequestMessage(703, 8, 13, {Row("F3")}) + "junk";
  OnQueryReceive(task_, 703, 8, 13, junk.data(), static_cast<std::int32_t>(junk.size()));
  Receive(703, 8, 14, {});
  for (int i = 0; i < 4; ++i) EXPECT_EQ(WriteNext(), 0);

  EXPECT_EQ(WaitingCount(), 0);
  EXPECT_TRUE(Records().empty());
  std::map<std::int32_t, std::vector<std::string>> answers;
  while (TReqResp* popped = task_.AnswerQueue.Pop()) {
    std::unique_ptr<TReqResp> answer(popped);
    EXPECT_EQ(answer->IsError, 1);
    const test::UnpackedTable table =
        test::Unpack(answer->AnswerData.data(), answer->AnswerLength());
    ASSERT_EQ(table.rows.size(), 1u);
    answers[answer->SenderId] = table.rows[0];
  }
  ASSERT_EQ(answers.size(), 4u) << "each request answered once";
  for (const auto& [sender_id, row] : answers) {
    EXPECT_EQ(row.at(0), "4") << sender_id;
    EXPECT_EQ(row.at(1).rfind(GBK("请求未能转发:"), 0), 0u) << row.at(1);
  }
  EXPECT_NE(answers[11][1].find("cashgroup_prop"), std::string::npos) << answers[11][1];
  EXPECT_EQ(answers[12][1], GBK("请求未能转发:包体为空或无法解析"));
  EXPECT_EQ(answers[13][1], GBK("请求未能转发:包体为空或无法解析"));
  EXPECT_EQ(answers[14][1], GBK("请求未能转发:请求没有数据行"));

  EXPECT_EQ(LogLines("request"),
            std::vector<std::string>{"startDoRequest iRet=-1,iFuncId=701,isendid=11"});
  EXPECT_EQ(LinesContaining("error", GBK("DealFunc701 发生未知异常ErrCode=1")).size(), 1u);
  EXPECT_EQ(MonitorRows()["8"].processed, 1);
  EXPECT_EQ(LinesContaining("COM",
                            GBK("startDoRequest,取到请求iFuncId=703,isendid=12,包体为空,无法处理!"))
                .size(),
            1u);

  // The run of four goes to the host log once; the next request forwarded ends it.
  ASSERT_EQ(host_log_.size(), 1u);
  EXPECT_EQ(host_log_[0].first, 6);
  EXPECT_EQ(host_log_[0].second, GBK("请求无法转发,开始以错误应答"));
  Receive(701, 8, 15, {Row("F5")});
  EXPECT_EQ(WriteNext(), 1);
  ASSERT_EQ(host_log_.size(), 2u);
  EXPECT_EQ(host_log_[1], std::make_pair(6, GBK("请求恢复转发,此前4个请求未能转发,已以错误应答")));
}

TEST_F(RequestWriterTest, RequestFileThatCannotBeOpenedAnswersEveryRequestWithItsError) {
  CloseRequestFileForRun(writer_);
  task_.RequestFileName = dir_.File("missing/RZRQ_CX20260105.dbf");
  OpenRequestFileForRun(task_, writer_);
  ASSERT_EQ(host_log_.size(), 1u);
  EXPECT_EQ(host_log_[0].first, 6);
  EXPECT_EQ(host_log_[0].second.rfind(GBK("打开DBF[") + task_.RequestFileName + GBK("]失败:"), 0),
            0u)
      << host_log_[0].second;

  Receive(701, 8, 31, {Row("F1")});
  Receive(715, 8, 32, {Row("F2")});
  RequestWriterPass(task_, writer_);
  RequestWriterPass(task_, writer_);
  EXPECT_EQ(LogLines("request"),
            (std::vector<std::string>{"startDoRequest iRet=-1,iFuncId=701,isendid=31",
                                      "startDoRequest iRet=-1,iFuncId=715,isendid=32"}));
  EXPECT_EQ(LogLines("error"), (std::vector<std::string>{
                                   GBK("DealFunc701 发生未知异常ErrCode=0, ErrMsg=文件尚未打开"),
                                   GBK("DealFunc715 发生未知异常ErrCode=0, ErrMsg=文件尚未打开")}));
  EXPECT_EQ(host_log_.size(), 2u) << "the open failure and the start of the run";
  EXPECT_EQ(WaitingCount(), 0);
  for (const std::int32_t sender_id : {31, 32}) {
    std::unique_ptr<TReqResp> answer(task_.AnswerQueue.Pop());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->SenderId, sender_id);
    EXPECT_EQ(test::Unpack(answer->AnswerData.data(), answer->AnswerLength()).rows.at(0),
              (std::vector<std::string>{"4", GBK("请求未能转发:文件尚未打开")}));
  }
}

TEST_F(RequestWriterTest, PassReportsTheQueueLengthLeft) {
  task_.Config.iReqSendedWait = 1;  // paced: one request a pass
  Receive(701, 8, 41, {Row("F1")});
  Receive(701, 8, 42, {Row("F2")});
  RequestWriterPass(task_, writer_);
  EXPECT_EQ(monitor_.TakeSecond().unprocessed_requests, 1);
  RequestWriterPass(task_, writer_);
  RequestWriterPass(task_, writer_);  // empty queue
  EXPECT_EQ(monitor_.TakeSecond().unprocessed_requests, 0);
  EXPECT_EQ(Records().size(), 2u);
}

// Without pacing a pass writes what is queued in one append, and each row's
// line and count follow it; an append that fails fails every row of the
// batch, and each request is answered with why.
TEST_F(RequestWriterTest, UnpacedPassWritesTheQueuedRequestsInOneAppend) {
  Receive(701, 8, 81, {Row("F1"), Row("F2")});
  Receive(702, 8, 82, {Row("F3")});
  RequestWriterPass(task_, writer_);
  EXPECT_EQ(task_.RequestQueue.Count(), 0);
  const auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].columns.at("ZJZH").substr(0, 2), "F3");
  EXPECT_EQ(records[2].columns.at("WBZDYXH"), "       82");
  EXPECT_EQ(LogLines("request"),
            (std::vector<std::string>{"startDoRequest iRet=0,iFuncId=701,isendid=81",
                                      "startDoRequest iRet=0,iFuncId=701,isendid=81",
                                      "startDoRequest iRet=0,iFuncId=702,isendid=82"}));
  EXPECT_EQ(MonitorRows()["8"].processed, 3);
  EXPECT_NE(Waiting(81), nullptr);
  EXPECT_NE(Waiting(82), nullptr);

  platform::File client =
      platform::File::Open(task_.RequestFileName, platform::FileMode::kOpenExisting);
  ASSERT_TRUE(client.TryLock(0x40000000, 0xC0000000));
  writer_.RequestFile.Dbf->SetLockTimeout(20);
  Receive(701, 8, 83, {Row("F4")});
  Receive(701, 8, 84, {Row("F5")});
  RequestWriterPass(task_, writer_);
  EXPECT_EQ(Records().size(), 3u);
  const auto failed = LinesContaining("request", "iRet=-1");
  EXPECT_EQ(failed.size(), 2u);
  const auto errors = LinesContaining("error", GBK("DealFunc701 发生未知异常ErrCode=2, ErrMsg="));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find(GBK("加锁失败")), std::string::npos) << errors[0];
  for (const std::int32_t sender_id : {83, 84}) {
    EXPECT_EQ(Waiting(sender_id), nullptr);
    std::unique_ptr<TReqResp> answer(task_.AnswerQueue.Pop());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->SenderId, sender_id);
    EXPECT_EQ(test::Unpack(answer->AnswerData.data(), answer->AnswerLength()).rows.at(0).at(0),
              "4");
  }
  client.Unlock(0x40000000, 0xC0000000);
  Receive(701, 8, 85, {Row("F6")});
  RequestWriterPass(task_, writer_);
  ASSERT_EQ(Records().size(), 4u);
  EXPECT_EQ(Records()[3].columns.at("WBZDYXH"), "       85") << "nothing left of the failed batch";
}

// A request of more rows than iMaxRowsPerRequest is refused whole, before
// any record; one of as many rows as the bound is written whole.
TEST_F(RequestWriterTest, ARequestOfMoreRowsThanTheBoundIsAnsweredAndNothingOfItWritten) {
  ASSERT_EQ(task_.Config.iMaxRowsPerRequest, 1000) << "the default";
  task_.Config.iReqSendedWait = 0;
  Receive(702, 8, 91, std::vector<RequestRow>(1001, Row("F1")));
  EXPECT_EQ(WriteNext(), 0);
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(Waiting(91), nullptr);
  std::unique_ptr<TReqResp> answer(task_.AnswerQueue.Pop());
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(
      test::Unpack(answer->AnswerData.data(), answer->AnswerLength()).rows.at(0),
      (std::vector<std::string>{
          "4", GBK("请求未能转发:请求有1001行,超过每个请求的行数上限1000(iMaxRowsPerRequest)")}));
  const auto refused = LinesContaining("COM", "isendid=91,");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].find("Msg="), std::string::npos) << "no body of a thousand rows in the log";

  Receive(702, 8, 92, std::vector<RequestRow>(1000, Row("F2")));
  EXPECT_EQ(WriteNext(), 1000);
  EXPECT_EQ(Records().size(), 1000u);
  EXPECT_NE(Waiting(92), nullptr);

  task_.Config.iMaxRowsPerRequest = 0;  // no limit
  Receive(702, 8, 93, std::vector<RequestRow>(1001, Row("F3")));
  EXPECT_EQ(WriteNext(), 1001);
}

// With pacing a 1,000-row request takes over ten seconds; the stop ends it
// at the next row, and what reached the file waits for its replies.
TEST_F(RequestWriterTest, AStopEndsTheWriterInTheMiddleOfARequest) {
  CloseRequestFileForRun(writer_);
  task_.Config.iReqSendedWait = 10;
  Receive(702, 8, 95, std::vector<RequestRow>(1000, Row("F1")));
  std::thread writer([this] { startDoRequest(task_, 1); });
  EXPECT_TRUE(test::Eventually([&] { return Records().size() >= 3; }));
  task_.Stopped = true;
  writer.join();
  const std::size_t written = Records().size();
  EXPECT_LT(written, 1000u);
  EXPECT_EQ(LogLines("request").size(), written);
  EXPECT_NE(Waiting(95), nullptr);
}

TEST_F(RequestWriterTest, StopLeavesQueuedRequestsOnTheQueue) {
  CloseRequestFileForRun(writer_);
  Receive(701, 8, 51, {Row("F1")});
  Receive(701, 8, 52, {Row("F2")});
  task_.Stopped = true;
  startDoRequest(task_, 1);
  EXPECT_EQ(task_.RequestQueue.Count(), 2);
  EXPECT_TRUE(Records().empty());
}

TEST_F(RequestWriterTest, RunningWriterWritesWhatArrivesUntilTheStop) {
  // 0: no pause, the idle writer sleeps until a request is pushed.
  std::int32_t sender_id = 60;
  for (const std::int32_t no_request_wait : {5, 0}) {
    CloseRequestFileForRun(writer_);
    task_.Config.iNoReqWait = no_request_wait;
    task_.Stopped = false;
    const std::size_t before = Records().size();
    std::thread writer([this] { startDoRequest(task_, 1); });
    for (int i = 0; i < 4; ++i) Receive(701, 8, ++sender_id, {Row("F")});
    EXPECT_TRUE(test::Eventually([&] { return Records().size() == before + 4; }))
        << "iNoReqWait " << no_request_wait;
    task_.Stopped = true;
    task_.WakeRoles();
    writer.join();
  }
  EXPECT_EQ(WaitingCount(), 8);
}

TEST_F(RequestWriterTest, AStopEndsThePauseAfterARowWhateverItsSetting) {
  task_.Config.iReqSendedWait = 99999;  // beyond the dialog's range, as a stored value may be
  std::atomic<bool> ended{false};
  std::thread writer([&] {
    startDoRequest(task_, 1);
    ended = true;
  });
  Receive(701, 8, 90, {Row("F")});
  ASSERT_TRUE(test::Eventually([&] { return Records().size() == 1; }));  // now in the pause
  task_.Stopped = true;
  task_.WakeRoles();
  EXPECT_TRUE(test::Eventually([&] { return ended.load(); })) << "the pause went on";
  writer.join();
}

// With no pause set, an idle pass waits for a request (100 ms at most)
// instead of returning at once: over any stretch of time the passes cannot
// outnumber the 100 ms steps in it, however busy the machine is.
TEST_F(RequestWriterTest, IdleWriterWithoutPauseDoesNotSpin) {
  using Clock = std::chrono::steady_clock;
  task_.Config.iNoReqWait = 0;
  const Clock::time_point start = Clock::now();
  int passes = 0;
  while (Clock::now() - start < std::chrono::milliseconds(300)) {
    RequestWriterPass(task_, writer_);
    ++passes;
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // Each idle pass sleeps up to 100 ms for a request; a spinning writer
  // makes millions of passes. Half the sleep is margin for a loaded machine.
  EXPECT_LE(passes, elapsed / 50 + 2) << passes << " idle passes in " << elapsed << " ms";
  EXPECT_EQ(monitor_.TakeSecond().unprocessed_requests, 0);
  EXPECT_TRUE(Records().empty());
}

}  // namespace
}  // namespace kestrel
