// A reply-handling task state connected to an in-process AR server, with
// the stored bytes of requests the server sent (as intake keeps them), so
// that answers can be sent back and checked.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "forward/ReplyTestSupport.h"
#include "monitor/MonitorStats.h"
#include "support/TempDir.h"
#include "support/messaging/TestArServer.h"

namespace kestrel::test {

class ConnectedTask : public ReplyTask {
 public:
  // `q7sdk_settings` ("key=value" lines) go into the messaging library's ini
  // file of the task's connection, in place of its defaults.
  explicit ConnectedTask(const std::vector<std::string>& q7sdk_settings = {});
  ~ConnectedTask();

  TestArServer& server() { return *server_; }
  // Stops the server (its clients see the connection go) and starts a new
  // one on the same port.
  void StopServer() { server_.reset(); }
  void RestartServer() { server_ = std::make_unique<TestArServer>(port_); }

  // A request the server sent, received by the task's connection, as a
  // record whose answer (`body`) is ready to go; returns the server's serial.
  std::int32_t ReceivedRequest(std::int32_t func_no, std::int32_t sender_id, TReqResp& request);

  TMonitorStats& monitor() { return monitor_; }
  // The monitor's answers and errors of a branch, after folding.
  std::pair<int, int> AnswersAndErrors(const std::string& branch);

 private:
  TempDir host_dir_;
  std::unique_ptr<TestArServer> server_;
  std::uint16_t port_ = 0;
  TMonitorStats monitor_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::int32_t, std::vector<std::uint8_t>> received_;  // by sender id
};

}  // namespace kestrel::test
