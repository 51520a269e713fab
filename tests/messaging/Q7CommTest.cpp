// TQ7Comm, the task's connection, against the in-process AR server: the ini
// file, the servers setting, connect failures, a server that goes away,
// requests reaching OnRawReceive and answers going back; ReConnect's outcomes
// against a scripted connection.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "messaging/MessagingError.h"
#include "messaging/Q7SDK.h"
#include "messaging/U_Q7Communication.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "q7sdk/ComObject.h"
#include "support/TempDir.h"
#include "support/messaging/ConnectionFaults.h"
#include "support/messaging/Eventually.h"
#include "support/messaging/RefusedPort.h"
#include "support/messaging/ScriptedConnection.h"
#include "support/messaging/TestArServer.h"

namespace kestrel {
namespace {

using namespace std::chrono_literals;
using test::Eventually;
using test::RefusedPort;
using test::ScriptedConnection;
using test::TestArServer;

// The file's lines that are not blank, each ending in "\n": on Windows the
// system's profile functions end lines in "\r\n" and put no blank line
// between sections.
std::string ReadFile(const std::string& path) {
  // Binary mode hands over the bytes as they are, so the line ends are treated below in the same
  // way on every platform. A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::string lines;
  for (std::string line; std::getline(in, line);) {
    // getline takes the "\n" off but leaves the "\r". Removing it first turns a line that held
    // only CR LF into an empty one, which the next check then drops.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines += line + "\n";
  }
  return lines;
}

// A fresh directory as the host executable's, where the ini file goes.
class HostDir {
 public:
  // dir_ is constructed before this body runs, so its path can be used here. In the destructor the
  // order is reversed: the setting is replaced first, then the directory object goes.
  HostDir() { platform::SetHostExecutableDirForTesting(dir_.path()); }
  ~HostDir() { platform::SetHostExecutableDirForTesting(""); }
  std::string Ini(int task_no) const {
    // The name follows the task number, so Ini(42) ends in q7sdk_42.ini, the path a TQ7Comm built
    // with task number 42 reports as its IniPath.
    return dir_.File("q7sdk_" + std::to_string(task_no) + ".ini");
  }

 private:
  test::TempDir dir_;
};

// What OnRawReceive was called with.
struct Received {
  std::int32_t func_no = 0;
  std::int32_t branch_no = 0;
  std::int32_t sender_id = 0;
  std::string bytes;
};

// Records the requests that reach OnRawReceive; it disconnects the
// connection when it goes, so that nothing is delivered to it afterwards.
class Receiver {
 public:
  // The handler captures this object and the destructor uses comm, so comm has to outlive the
  // receiver, and the receiver has to be in place before requests are sent.
  explicit Receiver(TQ7Comm& comm) : comm_(comm) {
    comm.OnRawReceive = [this](std::int32_t func_no, std::int32_t branch_no, std::int32_t sender_id,
                               const void* data, std::int32_t length) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The bytes are copied by their length, so zero bytes inside a message are kept and the test
      // can use them after the handler has returned.
      received_.push_back(
          {func_no, branch_no, sender_id,
           std::string(static_cast<const char*>(data), static_cast<std::size_t>(length))});
      arrived_.notify_all();
    };
  }

  // This body runs while the mutex and the queue still exist, so a request that arrives during
  // Disconnect still finds them.
  ~Receiver() { comm_.Disconnect(); }

  // Takes the oldest request off the queue, so repeated calls give the requests in the order they
  // arrived. Nothing within the timeout gives nullopt; a short timeout serves to show that no
  // further request comes.
  std::optional<Received> Next(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked under the lock before the wait and after each wake-up, so a request
    // that came earlier is not missed and a spurious wake-up does not end the wait.
    if (!arrived_.wait_for(lock, timeout, [&] { return !received_.empty(); })) return std::nullopt;
    Received r = std::move(received_.front());
    received_.pop_front();
    return r;
  }

 private:
  TQ7Comm& comm_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Received> received_;
};

// A failed ASSERT leaves only this helper, not the test that called it. The error text is GBK and
// is converted so that it can be read in the test's output. A MessagingError from Connect is not
// caught here.
void ConnectTo(TQ7Comm& comm, const std::string& primary, const std::string& second = "") {
  std::string error;
  ASSERT_TRUE(comm.Connect(primary, second, error)) << platform::GbkToUtf8(error);
}

std::string Servers(TQ7Comm& comm) { return comm.SdkConfig->GetString("q7sdk", "servers", "-"); }

// A connection with a receiver, logged in to an in-process server.
struct Connected {
  // EXPECT is used because the fatal ASSERT macros cannot stand in a constructor. The wait means a
  // test starts with the server already knowing its client.
  Connected() {
    ConnectTo(comm, server.Address());
    EXPECT_TRUE(server.WaitForClient());
  }

  // The order of these members matters. The directory is set before comm is built, and the
  // receiver, declared last, is destroyed first, so it disconnects while comm and the server still
  // exist.
  HostDir host;
  TestArServer server;
  // The second argument is a time-out in seconds: 3 gives a TimeoutMs of 3000. The third says to
  // go without a receiver, so false is needed for OnRawReceive to be called.
  TQ7Comm comm{7, 15, false};
  Receiver receiver{comm};
};

TEST(TQ7Comm, PutsTheSecondAddressBeforeThePrimary) {
  HostDir host;
  TestArServer a;
  TestArServer b;
  TQ7Comm comm(7, 15, false);
  ConnectTo(comm, a.Address(), b.Address());
  EXPECT_EQ(Servers(comm), b.Address() + ";" + a.Address());
  EXPECT_TRUE(b.WaitForClient(5s)) << "the second address is tried first";
  // The server at the primary address sees no client, so the search ends at the first server that
  // accepts.
  EXPECT_TRUE(a.server().Clients().empty());

  ConnectTo(comm, a.Address(), "");  // replaces the first connection
  EXPECT_EQ(Servers(comm), a.Address());
  EXPECT_TRUE(a.WaitForClient(5s));
  // The old server learns of the closed connection some time after Connect has returned, so its
  // client list is polled instead of being checked once.
  EXPECT_TRUE(Eventually([&] { return b.server().Clients().empty(); }));
}

// A file's text with CR LF read as LF: the system's ini writer on Windows may
// end its lines either way.
std::string WithLfLines(std::string text) {
  std::erase(text, '\r');
  return text;
}

TEST(TQ7Comm, CreatesTheIniFileWithDefaultsAndNeverRewritesIt) {
  HostDir host;
  TestArServer server;
  {
    // The block ends the first connection before its ini file is compared and replaced.
    TQ7Comm comm(42, 15, false);
    ConnectTo(comm, server.Address());
    EXPECT_EQ(comm.IniPath(), host.Ini(42));
    // Without an ini file the task number becomes the login name, here 42.
    EXPECT_EQ(server.server().Clients(), std::vector<std::string>{"42"});
  }
  // The expected text has no servers entry: the addresses given to Connect are found in SdkConfig,
  // as Servers reads them, but are not written to the file.
  EXPECT_EQ(WithLfLines(ReadFile(host.Ini(42))),
            ("[q7sdk]\nlogin_name=42\ninit_recv_buf_size=2048\ninit_send_buf_size=2048\n"
             "send_queue_size=10000\nenable_nagle=1\n[safe]\ncheck_server_cert=0\n"
             "safe_level=none\n"));

  // A comment, another case in the section name and spaces around the equals sign would not
  // survive a rewrite, so an equal text shows an untouched file. The login name below shows that
  // this form is also understood.
  const std::string own =
      "; the operator's own\n[Q7SDK]\nlogin_name = operator\nsend_queue_size=5\n";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before Connect reads it.
  std::ofstream(host.Ini(42), std::ios::binary | std::ios::trunc) << own;
  TQ7Comm again(42, 15, false);
  ConnectTo(again, server.Address());
  EXPECT_EQ(ReadFile(host.Ini(42)), own);
  // The client of the first connection may still be listed for a moment. Waiting for exactly one
  // entry keeps the comparison below from seeing both.
  ASSERT_TRUE(Eventually([&] { return server.server().Clients().size() == 1; }));
  EXPECT_EQ(server.server().Clients(), std::vector<std::string>{"operator"})
      << "the existing file is the one loaded";
}

// Gives the text of the MessagingError that Connect raises. Both results of a Connect that does
// not raise become "no exception", and exceptions of other types go on to the test.
std::string ConnectFailure(TQ7Comm& comm, const std::string& primary) {
  std::string error;
  try {
    comm.Connect(primary, "", error);
  } catch (const MessagingError& e) {
    return e.what();
  }
  return "no exception";
}

TEST(TQ7Comm, ConnectRaisesForAnEmptyAddressARefusedInitialisationAndAnIniFileItCannotLoad) {
  HostDir host;
  TQ7Comm comm(7, 15, false);
  EXPECT_EQ(ConnectFailure(comm, ""), GBK("Connect异常:连接地址不能为空!"));
  {
    // The faults object lives only in this block, apart from the ini file check that follows.
    test::ConnectionFaults faults;
    faults.RefuseInitialize(1001);
    EXPECT_EQ(ConnectFailure(comm, "127.0.0.1:1"), GBK("Connect异常:连接初始化失败[127.0.0.1:1]"));
  }
  // The section header is never closed, so the file cannot be parsed. It replaces any file already
  // at this path and is closed before Connect reads it.
  std::ofstream(host.Ini(7), std::ios::trunc) << "[q7sdk\nbroken";
  EXPECT_EQ(ConnectFailure(comm, "127.0.0.1:1"),
            GBK("Connect异常:无法打开文件") + host.Ini(7) + "!");
}

// Unlike the failures in the test before, a server that refuses is reported by a false result and
// the error text, not by an exception. The text is the code in brackets followed by the library's
// own words.
TEST(TQ7Comm, ARefusedConnectionGivesTheCodeAndTheLibrarysText) {
  HostDir host;
  const RefusedPort refused;
  const std::string dead = "127.0.0.1:" + std::to_string(refused.port());
  TQ7Comm comm(7, 15, false);
  std::string error = "untouched";
  ASSERT_FALSE(comm.Connect(dead, "", error));
  EXPECT_EQ(error, "[1004]" + std::string(comm.Connection->ErrorText(1004)));
  EXPECT_NE(error.find(dead + ": Connection refused"), std::string::npos) << error;
  EXPECT_FALSE(comm.IsUsable());
}

TEST(TQ7Comm, ReConnectBringsBackAServerThatWentAway) {
  HostDir host;
  // Held by pointer so that the server can be destroyed in the middle of the test and another
  // started on the same port, which is why the port is noted first.
  auto server = std::make_unique<TestArServer>();
  const std::uint16_t port = server->port();
  TQ7Comm comm(7, 15, false);
  Receiver receiver(comm);
  std::string text = "untouched";
  // Before the first Connect there is nothing to connect again, so ReConnect fails with a text of
  // its own and no code.
  EXPECT_FALSE(comm.ReConnect(text, 1));
  EXPECT_EQ(text, GBK("没有建立连接"));

  ConnectTo(comm, server->Address());
  EXPECT_TRUE(comm.ReConnect(text, 1));
  EXPECT_EQ(text, "") << "a usable connection is left as it is";

  server.reset();
  // The loss is noticed with a delay. Until then ReConnect would take the connection for usable
  // and return true with an empty text.
  ASSERT_TRUE(Eventually([&] { return !comm.IsUsable(); }));
  EXPECT_FALSE(comm.ReConnect(text, 1));
  EXPECT_EQ(text.rfind("[1004]", 0), 0u) << text;

  server = std::make_unique<TestArServer>(port);
  EXPECT_TRUE(comm.ReConnect(text, 1));
  EXPECT_EQ(text, GBK("重新建立连接成功!"));
  EXPECT_TRUE(comm.IsUsable());
  // The receiver was attached before the first Connect; this request shows that it is still served
  // after the connection was brought back.
  server->SendRequest(701, 1, 5, {}, {});
  const auto request = receiver.Next();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->sender_id, 5);
}

TEST(TQ7Comm, RequestsReachOnRawReceiveAndAnswersGoBackToTheirRequest) {
  Connected c;
  TestArServer& server = c.server;
  // The returned number identifies the request, and AnswerTo later finds the answer by it.
  const std::int32_t first = server.SendRequest(701, 8, 1234, {"fund_account"}, {{"100001"}});
  const std::int32_t second = server.SendRequest(702, 9, 1235, {"fund_account"}, {{"100002"}});
  const auto r1 = c.receiver.Next();
  const auto r2 = c.receiver.Next();
  ASSERT_TRUE(r1 && r2);
  EXPECT_EQ(r1->func_no, 701);
  EXPECT_EQ(r1->branch_no, 8);
  EXPECT_EQ(r1->sender_id, 1234);
  // The body arrives byte for byte as the server encoded the table; nothing on the way unpacks and
  // repacks it.
  EXPECT_EQ(q7sdk::DecodeMessage(r1->bytes).Bytes(q7sdk::kTagBody),
            q7sdk::EncodePacket(TestArServer::Table({"fund_account"}, {{"100001"}})));
  EXPECT_EQ(r2->sender_id, 1235);

  // Answered in the other order: each answer still belongs to its request.
  const std::string body2 = "answer two";
  // SendAnswer is given the bytes of the original request. The sender, function and branch checked
  // below come from there, while the body and the return code come from the caller.
  c.comm.SendAnswer(r2->bytes.data(), static_cast<std::int32_t>(r2->bytes.size()), body2.data(),
                    static_cast<std::int32_t>(body2.size()), 1001);
  const std::string body1 = "answer one";
  c.comm.SendAnswer(r1->bytes.data(), static_cast<std::int32_t>(r1->bytes.size()), body1.data(),
                    static_cast<std::int32_t>(body1.size()), 0);
  const auto a1 = server.AnswerTo(first);
  const auto a2 = server.AnswerTo(second);
  ASSERT_TRUE(a1 && a2);
  EXPECT_EQ(*a1->Body(), body1);
  EXPECT_FALSE(a1->message.Has(q7sdk::kTagReturnCode)) << "code 0 leaves tag 7 alone";
  EXPECT_EQ(a1->message.Integer(q7sdk::kTagSenderId), 1234);
  EXPECT_EQ(a1->message.Integer(q7sdk::kTagFunction), 701);
  EXPECT_EQ(*a2->Body(), body2);
  EXPECT_EQ(a2->ReturnCode(), 1001);
  EXPECT_EQ(a2->message.Integer(q7sdk::kTagBranch), 9);
}

// The library reports a send it could not make through SendRaw's result;
// the answer sender sees it as an error with the library's code and text.
TEST(TQ7Comm, AnAnswerTheLibraryCannotSendRaisesItsCodeAndText) {
  Connected c;
  c.server.SendRequest(701, 8, 5, {}, {});
  const auto r = c.receiver.Next();
  ASSERT_TRUE(r);
  c.server.server().DisconnectClients();
  // Waiting until the loss is noticed makes the outcome certain: the send finds no connection and
  // gives 1008, and does not meet the loss half-way, which would give 1007.
  ASSERT_TRUE(Eventually([&] { return !c.comm.IsUsable(); }));
  try {
    c.comm.SendAnswer(r->bytes.data(), static_cast<std::int32_t>(r->bytes.size()), "b", 1, 0);
    ADD_FAILURE() << "an answer that was not sent counts as sent";
  } catch (const MessagingError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("[1008]not connected", 0), 0u) << e.what();
  }
}

// The same paths through faults injected into the library's calls: a connect
// refused, a send refused on a usable connection, a connection lost in the
// middle of the sends, each on a real server otherwise.
TEST(TQ7Comm, InjectedFaultsTakeTheRefusalsPaths) {
  Connected c;
  // Created after the login in Connected, so the faults touch only the calls made from here on.
  test::ConnectionFaults faults;
  c.server.SendRequest(701, 8, 5, {}, {});
  const auto r = c.receiver.Next();
  ASSERT_TRUE(r);
  // Turns each outcome into one string, "sent" or the code and the text, so that a refusal of 1009
  // reads "1009 [1009]" and then the library's words.
  const auto send = [&](const std::string& body) -> std::string {
    try {
      c.comm.SendAnswer(r->bytes.data(), static_cast<std::int32_t>(r->bytes.size()), body.data(),
                        static_cast<std::int32_t>(body.size()), 0);
      return "sent";
    } catch (const SendRefused& e) {
      return std::to_string(e.code()) + " " + e.what();
    }
  };
  const std::string full = "[1009]" + std::string(c.comm.Connection->ErrorText(1009));
  // Only one send is refused: the next one, made without any reconnect, goes through.
  faults.RefuseSends(1009, 1);
  EXPECT_EQ(send("kept"), "1009 " + full);
  EXPECT_TRUE(c.comm.IsUsable()) << "a refused send leaves the connection as it is";
  EXPECT_EQ(send("after the refusal"), "sent");

  // The count starts here: the first send goes out, the second loses the connection with 1007, and
  // a third finds it gone and gets 1008.
  faults.LoseConnectionAtSend(2);
  EXPECT_EQ(send("before the loss"), "sent");
  EXPECT_EQ(send("lost").rfind("1007 [1007]", 0), 0u);
  EXPECT_FALSE(c.comm.IsUsable());
  EXPECT_EQ(send("after the loss").rfind("1008 [1008]", 0), 0u);

  // This refusal holds until it is set to 0, so both attempts of ReConnect fail and Connects
  // counts 2. The text is that of a refusal.
  faults.RefuseConnects(1004);
  std::string text;
  EXPECT_FALSE(c.comm.ReConnect(text, 2));
  EXPECT_EQ(text, "[1004]" + std::string(c.comm.Connection->ErrorText(1004)));
  EXPECT_EQ(faults.Connects(), 2);
  faults.RefuseConnects(0);
  EXPECT_TRUE(c.comm.ReConnect(text, 1));
  EXPECT_EQ(text, GBK("重新建立连接成功!"));
  EXPECT_EQ(send("after the connect"), "sent");
  std::vector<std::string> bodies;
  // Ends after three answers, or earlier when none comes within ten seconds or one has no body, so
  // a missing answer shows up as a difference in the comparison below.
  while (bodies.size() < 3) {
    const auto answer = c.server.server().WaitAnswer(10s);
    if (!answer || answer->Body() == nullptr) break;
    bodies.push_back(*answer->Body());
  }
  EXPECT_EQ(bodies,
            (std::vector<std::string>{"after the refusal", "before the loss", "after the connect"}))
      << "what the library refused never reached the server";

  TQ7Comm refused(8, 15, false);
  faults.RefuseConnects(1004);
  std::string error;
  EXPECT_FALSE(refused.Connect(c.server.Address(), "", error));
  EXPECT_EQ(error, "[1004]" + std::string(refused.Connection->ErrorText(1004)));
}

TEST(TQ7Comm, DropsAMessageWhoseTagsCannotBeRead) {
  Connected c;
  q7sdk::Message no_sender;
  no_sender.SetInteger(q7sdk::kTagFunction, 701);
  no_sender.SetInteger(q7sdk::kTagBranch, 1);
  // Sent before the complete request. The receiver gets messages in order, so finding sender 77
  // first shows that this one was dropped and that the connection went on.
  c.server.server().SendMessage(no_sender);
  c.server.SendRequest(703, 1, 77, {}, {});
  const auto r = c.receiver.Next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sender_id, 77) << "the message without a sender id never reached the owner";
  // This wait runs its full length when the test passes, so it is kept short.
  EXPECT_FALSE(c.receiver.Next(100ms));
}

TEST(TQ7Comm, GetEsbUnPackerOpensTheBodyOrGivesNone) {
  // No Connect is made: GetEsbUnPacker works on the bytes it is given alone.
  TQ7Comm comm(7, 15, true);
  q7sdk::Message request;
  request.SetInteger(q7sdk::kTagKind, static_cast<std::int32_t>(q7sdk::MessageKind::kRequest));
  request.SetBytes(q7sdk::kTagBody,
                   q7sdk::EncodePacket(TestArServer::Table({"a", "b"}, {{"1", "x"}, {"2", "y"}})));
  const std::string bytes = q7sdk::EncodeMessage(request);
  Q7Ptr<IR4UnPacker> body =
      comm.GetEsbUnPacker(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->RowCount(), 2);
  // The unpacker stands on the first row when it is opened, so field b gives x and not y.
  EXPECT_STREQ(body->FieldText("b"), "x");

  // From here on each input fails at another level: no body tag, a body that is no packet, and
  // bytes that are no message. Each gives an empty pointer and none raises.
  request.Erase(q7sdk::kTagBody);
  const std::string no_body = q7sdk::EncodeMessage(request);
  EXPECT_FALSE(comm.GetEsbUnPacker(no_body.data(), static_cast<std::int32_t>(no_body.size())));
  request.SetBytes(q7sdk::kTagBody, "not a packet");
  const std::string bad_body = q7sdk::EncodeMessage(request);
  EXPECT_FALSE(comm.GetEsbUnPacker(bad_body.data(), static_cast<std::int32_t>(bad_body.size())));
  EXPECT_FALSE(comm.GetEsbUnPacker("garbage", 7));
}

TEST(TQ7Comm, WithoutReceiverSendsAndWaitsForTheWrite) {
  HostDir host;
  TestArServer server;
  TQ7Comm comm(7, 3, true);
  EXPECT_EQ(comm.Callback, nullptr);
  EXPECT_EQ(comm.SendMode, 0);
  EXPECT_EQ(comm.TimeoutMs, 3000);
  ConnectTo(comm, server.Address());
  q7sdk::Message request;
  request.SetInteger(q7sdk::kTagKind, static_cast<std::int32_t>(q7sdk::MessageKind::kRequest));
  // The serial is set by hand because the server never sent this request; AnswerTo(99) finds the
  // answer by the serial copied from it.
  request.SetInteger(q7sdk::kTagSerial, 99);
  const std::string bytes = q7sdk::EncodeMessage(request);
  comm.SendAnswer(bytes.data(), static_cast<std::int32_t>(bytes.size()), "b", 1, 0);
  const auto answer = server.AnswerTo(99);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer->Body(), "b");
}

TEST(TQ7Comm, ClosesCleanlyWhileRequestsArrive) {
  for (int round = 0; round < 5; ++round) {
    Connected c;
    // Only one of the fifty requests is awaited, so delivery has surely begun and others may still
    // be arriving when c is destroyed. The rounds repeat this with different timing.
    for (int i = 0; i < 50; ++i) c.server.SendRequest(701, 1, i, {"a"}, {{"x"}});
    ASSERT_TRUE(c.receiver.Next());
  }  // destroyed with requests still on their way
}

TEST(TQ7Comm, ReConnectOutcomes) {
  // The script holds the outcome of each attempt in turn: 0 connects, -1 raises, another number is
  // a refusal. A raise leaves the result as it was, so it stays true on a first attempt and false
  // after a refusal. The text is that of the last attempt, and the first success ends the
  // attempts.
  const struct {
    const char* what;
    std::int32_t status;
    std::vector<std::int32_t> script;
    int attempts;
    bool result;
    std::string text;
    std::size_t calls;
  } cases[] = {
      {"usable", kQ7StatusUsable, {}, 1, true, "", 0},
      {"connected", 0, {0}, 1, true, GBK("重新建立连接成功!"), 1},
      {"refused", 0, {1004}, 1, false, "[1004]refused", 1},
      {"raises on the first attempt", 0, {-1}, 1, true, GBK("ReConnect异常:") + "boom", 1},
      {"third attempt connects", 0, {1004, -1, 0}, 3, true, GBK("重新建立连接成功!"), 3},
      {"raises after a refusal", 0, {1004, -1}, 2, false, GBK("ReConnect异常:") + "boom", 2},
      {"refused after a raise", 0, {-1, 1004}, 2, false, "[1004]refused", 2},
  };
  for (const auto& c : cases) {
    TQ7Comm comm(7, 15, false);
    // The raw pointer is kept only to read the count of calls; comm owns the object after Adopt,
    // so it must not be deleted here.
    auto* connection = new ScriptedConnection(c.script);
    connection->status = c.status;
    comm.Connection = Q7Ptr<IConnectionInterface>::Adopt(connection);
    std::string text = "untouched";
    EXPECT_EQ(comm.ReConnect(text, c.attempts), c.result) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
    EXPECT_EQ(connection->calls, c.calls) << c.what;
  }
}

}  // namespace
}  // namespace kestrel
