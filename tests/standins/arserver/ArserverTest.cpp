// kestrel-arserver run as a child process against a peer in this process
// that logs in through the task's connection and answers by a fixed rule;
// and the scenario parser's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AnswerCheck.h"
#include "Scenario.h"
#include "messaging/U_Q7Communication.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "q7sdk/Packet.h"
#include "support/TempDir.h"
#include "support/host/HostProcess.h"
#include "support/messaging/Eventually.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;

// How the peer answers a request: `silent_function` gets no answer, 999 the
// code 1001; every other answer has the columns sender|rows|first (the sender id,
// the number of request rows, the first value of the first row).
struct PeerRule {
  // Gives the row count the peer reports, by default the true one; a test replaces it to make the
  // answers wrong.
  std::function<std::int32_t(std::int32_t rows)> count_rows = [](std::int32_t rows) {
    return rows;
  };
  // The default silences function 0, which the scenario pairs with "expect none". A number that no
  // request uses, such as -1, makes the peer answer everything.
  std::int32_t silent_function = 0;
};

// A client that answers from inside its receive callback, so a test only has to connect it and
// keep it alive. The callback holds `this`, so a peer must stay at its address; RunAgainst
// therefore builds it in place in an optional.
class Peer {
 public:
  explicit Peer(PeerRule rule) : rule_(std::move(rule)), comm_(7, 15, false) {
    // This setting is shared by the whole process and the destructor changes it again, so one peer
    // must be gone before the next is built.
    platform::SetHostExecutableDirForTesting(dir_.path());  // the connection's ini file
    comm_.OnRawReceive = [this](std::int32_t func_no, std::int32_t, std::int32_t sender_id,
                                const void* data,
                                std::int32_t length) { Answer(func_no, sender_id, data, length); };
  }
  ~Peer() {
    // Disconnected first, while the rule and the directory that the callback and the connection
    // use still exist.
    comm_.Disconnect();
    platform::SetHostExecutableDirForTesting("");
  }

  void Connect(std::uint16_t port) {
    std::string error;
    // A failed ASSERT leaves only this function. RunAgainst goes on and still collects the child's
    // exit code and output.
    ASSERT_TRUE(comm_.Connect("127.0.0.1:" + std::to_string(port), "", error)) << error;
  }

 private:
  void Answer(std::int32_t func_no, std::int32_t sender_id, const void* data, std::int32_t length) {
    if (func_no == rule_.silent_function) return;
    std::int32_t rows = 0;
    std::string first;
    // A request without a readable body keeps 0 rows and an empty first value; this is what "body
    // none" meets with the expected row *|0|.
    if (Q7Ptr<IR4UnPacker> body = comm_.GetEsbUnPacker(data, length)) {
      rows = body->RowCount();
      if (rows > 0 && body->ColumnCount() > 0) first = body->FieldText(body->ColumnName(0));
    }
    Q7Ptr<IR4Packer> packer = TQ7Comm::NewPacker();
    packer->StartPack();
    // The three Put calls below fill these columns in the order declared here.
    for (const char* name : {"sender", "rows", "first"}) packer->DeclareField(name, 'S', 255, 4);
    packer->PutInteger(sender_id);
    packer->PutInteger(rule_.count_rows(rows));
    packer->PutText(first.c_str());
    packer->FinishPack();
    // Function 999 gets its error code together with the normal row, so the scenario can expect
    // both a code and a row from it.
    comm_.SendAnswer(data, length, packer->PackedData(), packer->PackedLength(),
                     func_no == 999 ? 1001 : 0);
  }

  // Members are destroyed in reverse order, so the connection goes before the directory with its
  // ini file.
  TempDir dir_;
  PeerRule rule_;
  TQ7Comm comm_;
};

struct RunResult {
  // Stays -1 when the child never listened or did not exit in time, so it matches neither a pass
  // (0) nor a failure (1).
  int exit_code = -1;
  std::string out;
};

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Runs kestrel-arserver on `scenario` with `extra` options and the peer; with
// `peers` above one, a new peer logs in once the one before has had its
// result line and left.
RunResult RunAgainst(const std::string& scenario, PeerRule rule,
                     std::vector<std::string> extra = {}, const char* timeout_s = "10",
                     std::size_t peers = 1) {
  TempDir dir;
  const std::string scenario_path = dir.File("test.scn");
  std::ofstream(scenario_path) << scenario;
  const std::string port_file = dir.File("port");
  // The child writes its port to a file, from which the peer learns where to connect. The erase
  // below relies on the places in this list: "--wait-client" is at index 3 and its value at index
  // 4.
  std::vector<std::string> args = {scenario_path,   "--port-file", port_file,
                                   "--wait-client", "20",          "--timeout",
                                   timeout_s,       "--settle",    "0.3"};
  if (std::find(extra.begin(), extra.end(), "--wait-client") != extra.end()) {
    args.erase(args.begin() + 3, args.begin() + 5);  // the default wait gives way
  }
  args.insert(args.end(), extra.begin(), extra.end());
  HostProcess arserver(HostProcess::BinPath("kestrel-arserver"), args);
  RunResult result;
  std::uint16_t port = 0;
  // Reading fails while the file is missing or still empty, so the poll simply tries again.
  const bool listening = Eventually(
      [&] {
        std::ifstream in(port_file);
        return static_cast<bool>(in >> port);
      },
      20s);
  EXPECT_TRUE(listening) << arserver.Stdout() << arserver.Stderr();
  if (!listening) return result;
  std::optional<Peer> peer;
  for (std::size_t i = 1; i <= peers; ++i) {
    if (i > 1) {
      // Peer 2 waits for one result line, peer 3 for two. Leaving earlier would cut off the
      // session still running.
      EXPECT_TRUE(Eventually([&] { return Count(arserver.Stdout(), "result: ") >= i - 1; }, 30s))
          << arserver.Stdout();
      peer.reset();  // it leaves
    }
    // Each peer gets its own copy of the rule, so all sessions are answered alike.
    peer.emplace(rule);
    peer->Connect(port);
  }
  // The last peer lives outside the loop and goes on answering while this waits for the child to
  // end.
  result.exit_code = arserver.WaitForExit(60s).value_or(-1);
  result.out = arserver.Stdout() + arserver.Stderr();
  return result;
}

// True when a line of `out` starts with these blank-separated cells.
bool HasTableRow(const std::string& out, const std::vector<std::string>& cells) {
  // Splitting at blanks makes the column widths irrelevant. Whole cells are compared, so "1" does
  // not match "10", and further cells on the line are ignored.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> found;
    for (std::string w; words >> w;) found.push_back(w);
    if (found.size() >= cells.size() && std::equal(cells.begin(), cells.end(), found.begin())) {
      return true;
    }
  }
  return false;
}

const char* const kScenario = R"(# the peer's rule, request by request
request 701 8 11
  columns fund_account|password
  row 100001|secret
  row 100002|other
  expect code 0
  expect columns sender|rows|first
  expect row 11|2.00|100001
wait
request 999 8 12
  columns a
  row 功能
  expect code 1001
  expect row {sender}|1|功能
request 0 8 13
  expect none
request 702 3 14
  body none
  expect rows 1
  expect row *|0|
)";

TEST(Arserver, PassesAPeerThatAnswersAsExpected) {
  const RunResult r = RunAgainst(kScenario, {});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("result: PASS"), std::string::npos) << r.out;
  EXPECT_TRUE(HasTableRow(r.out, {"701", "1", "1", "0", "1", "0", "0"})) << r.out;
  EXPECT_TRUE(HasTableRow(r.out, {"0", "1", "0", "0", "1", "0", "0"})) << r.out;
  // Four requests bring three answers, since function 0 stays silent, and one of the three is the
  // error answer of 999. All four still count as right, because silence was what function 0 was
  // expected to give.
  EXPECT_TRUE(HasTableRow(r.out, {"total", "4", "3", "1", "4", "0", "0"})) << r.out;
}

TEST(Arserver, FailsAPeerWithAWrongValueAMissingAnswerOrAnUnexpectedOne) {
  PeerRule wrong;
  // Request 701 carries two rows, so the peer reports 3 where the scenario expects 2.00.
  wrong.count_rows = [](std::int32_t rows) { return rows + 1; };
  wrong.silent_function = 702;
  // Request 702 is never answered, so the short time-out keeps the test from waiting the usual 10
  // seconds.
  const RunResult r = RunAgainst(kScenario, wrong, {}, "1");
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("line 2: request 701 sender 11: row 1 rows '3', expected '2.00';"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("line 17: request 702 sender 14: no answer;"), std::string::npos) << r.out;
  EXPECT_TRUE(HasTableRow(r.out, {"702", "1", "0", "0", "0", "0", "1"})) << r.out;
  EXPECT_NE(r.out.find("result: FAIL"), std::string::npos) << r.out;

  PeerRule chatty;
  chatty.silent_function = -1;  // answers function 0 as well
  const RunResult unexpected = RunAgainst("request 0 1 1\n  expect none\n", chatty);
  EXPECT_EQ(unexpected.exit_code, 1) << unexpected.out;
  EXPECT_NE(unexpected.out.find("an answer came where none was expected"), std::string::npos)
      << unexpected.out;
}

TEST(Arserver, LoadModeSendsCopiesWithTheirOwnSenderIdsAndReportsFigures) {
  // The 200 requests are shared evenly by the two templates, 100 each. Every copy has its own
  // sender id, so the expected row must say {sender}; a fixed number could not fit them all.
  // Request 705 has no body and so expects 0 rows and an empty value.
  const RunResult r = RunAgainst(
      "request 701 8 1\n  columns a\n  row x\n  expect row {sender}|1|x\n"
      "request 705 9 1\n  expect row {sender}|0|\n",
      {}, {"--load", "200", "--rate", "0", "--sender-base", "5000"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(HasTableRow(r.out, {"701", "100", "100", "0", "100", "0", "0"})) << r.out;
  EXPECT_TRUE(HasTableRow(r.out, {"705", "100", "100", "0", "100", "0", "0"})) << r.out;
  EXPECT_NE(r.out.find("load: 200 requests sent"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("throughput: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("latency ms: p50 "), std::string::npos) << r.out;
}

// One scenario run for each login: a client that does not come back fails.
TEST(Arserver, SessionsRunTheScenarioOnceForEachLogin) {
  const std::string scenario = "request 701 8 11\n  columns a\n  row x\n  expect row 11|1|x\n";
  const RunResult r = RunAgainst(scenario, {}, {"--sessions", "2"}, "10", 2);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(Count(r.out, "result: PASS"), 2u) << r.out;
  EXPECT_NE(r.out.find("session 2 of 2"), std::string::npos) << r.out;

  // The only peer stays connected until the child exits, yet the second session fails: it wants a
  // new login. The first session's PASS line remains, but the exit code is 1.
  const RunResult gone =
      RunAgainst(scenario, {}, {"--sessions", "2", "--wait-client", "0.5"}, "10", 1);
  EXPECT_EQ(gone.exit_code, 1) << gone.out;
  EXPECT_EQ(Count(gone.out, "result: PASS"), 1u) << gone.out;
  EXPECT_NE(gone.out.find("no client logged in within 0.5 s"), std::string::npos) << gone.out;
}

// "touch" tells who runs the simulator that the requests before it went out;
// "await" holds the next ones back until a file appears, and fails the run
// when it does not appear within the time-out.
TEST(Arserver, TouchMarksTheRequestsSentAndAwaitHoldsTheNextOnesBackUntilItsFile) {
  TempDir files;
  const std::string sent = files.File("sent");
  const std::string go = files.File("go");
  const std::string request = "request 701 8 11\n  columns a\n  row x\n  expect row 11|1|x\n";
  // RunAgainst blocks until the child ends, so the file has to be made on another thread. If the
  // "sent" file never appears, "go" is not made either, and the run fails by its time-out instead
  // of hanging.
  std::thread releaser([&] {
    // The braces matter: with parentheses the statement would declare a stream named `go` and
    // create no file.
    if (Eventually([&] { return platform::FileExists(sent); }, 30s)) std::ofstream{go};
  });
  const RunResult r = RunAgainst(request + "touch " + sent + "\nawait " + go + "\n" + request, {});
  releaser.join();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(HasTableRow(r.out, {"total", "2", "2", "0", "2", "0", "0"})) << r.out;

  const RunResult never =
      RunAgainst("await " + files.File("never") + "\n" + request, {}, {}, "0.3");
  EXPECT_EQ(never.exit_code, 1) << never.out;
  EXPECT_NE(never.out.find("error: line 1: " + files.File("never") +
                           " did not appear within the time-out"),
            std::string::npos)
      << never.out;
}

TEST(Arserver, ExitsWithThreeWhenNoClientLogsIn) {
  TempDir dir;
  std::ofstream(dir.File("s.scn")) << "request 701 1 1\n";
  // Started directly, because RunAgainst would log in a peer.
  HostProcess arserver(HostProcess::BinPath("kestrel-arserver"),
                       {dir.File("s.scn"), "--wait-client", "0.2"});
  // If the child does not exit in time the result is empty, which is unequal to 3 and fails the
  // check too.
  EXPECT_EQ(arserver.WaitForExit(30s), 3) << arserver.Stdout();
}

TEST(ArserverScenario, ReadsEscapesWildcardsAndBodies) {
  std::istringstream in(
      "request 701 8 5\n"
      "  columns a|b\n"
      "  row \\|x\\s | \\x41\\\\\n"
      "  expect row *|\\*\n"
      "end\n"
      "pause 10\n"
      "request 702 8 6\n"
      "  body raw R4\\0x\n");
  const arserver::Scenario s = arserver::ParseScenario(in, "t");
  // Two requests and the pause make three steps; "end" adds none.
  ASSERT_EQ(s.steps.size(), 3u);
  const auto requests = s.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Plain blanks around a cell are dropped while \s keeps one, so the first cell ends in exactly
  // one blank. In the second, \x41 gives A and the doubled backslash a single one.
  EXPECT_EQ(requests[0]->rows[0], (std::vector<std::string>{"|x ", "A\\"}));
  ASSERT_EQ(requests[0]->expect.rows[0].size(), 2u);
  // A bare * is stored as an empty optional and matches any value; the escaped one is the text
  // "*".
  EXPECT_FALSE(requests[0]->expect.rows[0][0]);
  EXPECT_EQ(requests[0]->expect.rows[0][1], "*");
  EXPECT_EQ(requests[1]->body, arserver::BodyKind::kRaw);
  // The length is given because a string made from the pointer alone would end at the zero byte,
  // after "R4".
  EXPECT_EQ(requests[1]->raw, std::string("R4\0x", 4));
}

TEST(ArserverScenario, OrErrorTakesAnErrorAnswerOfThatNumberAsRight) {
  std::istringstream in(
      "request 701 8 5\n"
      "  columns a\n"
      "  row 1\n"
      "  expect code 0\n"
      "  expect row 7\n"
      "  expect or-error 4\n");
  const arserver::Scenario s = arserver::ParseScenario(in, "t");
  const arserver::ScenarioRequest& request = *s.Requests().at(0);
  // Builds an error answer with the function, branch and sender id of the request above, so that
  // only the error number decides the outcome.
  const auto answer = [](const std::string& error_no) {
    q7sdk::Packet packet;
    packet.columns = {{"error_no", 'S'}, {"error_info", 'S'}};
    packet.rows = {{error_no, "why"}};
    q7sdk::Message message;
    message.SetInteger(q7sdk::kTagFunction, 701);
    message.SetInteger(q7sdk::kTagBranch, 8);
    message.SetInteger(q7sdk::kTagSenderId, 5);
    message.SetBytes(q7sdk::kTagBody, q7sdk::EncodePacket(packet));
    return message;
  };
  // CheckAnswer returns what is wrong, so empty means accepted. Error 4 passes although the
  // expected row 7 is missing; error 3 is not the number allowed.
  EXPECT_TRUE(arserver::CheckAnswer(request, answer("4")).empty());
  EXPECT_FALSE(arserver::CheckAnswer(request, answer("3")).empty());
}

TEST(ArserverScenario, RefusesMalformedLinesNamingTheLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "t:0: the scenario has no request"},
      {"columns a\n", "t:1: 'columns' outside a request"},
      {"request 701 8\n", "t:1: request needs FUNCTION BRANCH SENDER_ID"},
      {"request 701 x 1\n", "t:1: the branch number must be a decimal number, not 'x'"},
      {"request 1 1 1\n  columns a|b\n  row 1\n", "t:3: 1 values for 2 columns"},
      {"request 1 1 1\n  row 1\n", "t:2: row before the columns line"},
      {"request 1 1 1\n  columns a||b\n", "t:2: an empty name in columns"},
      {"request 1 1 1\n  expect none\n  expect code 3\n",
       "t:1: 'expect none' cannot go with other expectations"},
      {"request 1 1 1\n  expect maybe\n", "t:2: unknown expectation 'maybe'"},
      {"request 1 1 1\n  expect columns a\n  expect row 1|2\n", "t:3: 2 values for 1 expected"},
      {"request 1 1 1\n  expect rows 2\n  expect row 1\n", "t:1: 'expect rows 2' but 1"},
      {"request 1 1 1\n  body raw \\q\n", "t:2: unknown escape \\q"},
      {"request 1 1 1\n  columns a\n  row x\\0y\n", "t:3: a zero byte fits only in a raw body"},
      {"request 1 1 1\n  body raw \\x4\n", "t:2: \\x needs two hexadecimal digits"},
      {"request 1 1 1\n  frobnicate\n", "t:2: unknown statement 'frobnicate'"},
      {"pause -1\n", "t:1: the pause must not be negative"},
      {"request 1 1 1\nawait\n", "t:2: await needs a file"},
      {"touch \n", "t:1: touch needs a file"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    try {
      arserver::ParseScenario(in, "t");
      // Reached only when the parser threw nothing.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const arserver::ScenarioError& e) {
      // Searching backwards from position 0 can match only at the start, so the table may give
      // just the beginning of a message.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace kestrel::test
