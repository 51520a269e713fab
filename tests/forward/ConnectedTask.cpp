#include "forward/ConnectedTask.h"

#include <fstream>
#include <stdexcept>

#include "platform/Process.h"

namespace kestrel::test {

ConnectedTask::ConnectedTask(const std::vector<std::string>& q7sdk_settings)
    : server_(std::make_unique<TestArServer>()) {
  port_ = server_->port();
  platform::SetHostExecutableDirForTesting(host_dir_.path());  // the messaging ini goes here
  TTaskState& state = task();
  state.Monitor = &monitor_;
  state.Comm = std::make_unique<TQ7Comm>(41, 15, false);
  if (!q7sdk_settings.empty()) {
    std::ofstream ini(state.Comm->IniPath());
    ini << "[q7sdk]\nlogin_name=41\n";
    for (const std::string& line : q7sdk_settings) ini << line << "\n";
  }
  state.Comm->OnRawReceive = [this](std::int32_t, std::int32_t, std::int32_t sender_id,
                                    const void* data, std::int32_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::lock_guard<std::mutex> lock(mutex_);
    received_[sender_id].assign(bytes, bytes + length);
    arrived_.notify_all();
  };
  std::string error;
  if (!state.Comm->Connect(server_->Address(), "", error)) throw std::runtime_error(error);
  if (!server_->WaitForClient()) throw std::runtime_error("the task did not log in");
}

ConnectedTask::~ConnectedTask() {
  // The connection goes first: its callback uses the mutex and the map, which are destroyed before
  // the base class that holds the task.
  task().Comm.reset();
  platform::SetHostExecutableDirForTesting("");
}

std::int32_t ConnectedTask::ReceivedRequest(std::int32_t func_no, std::int32_t sender_id,
                                            TReqResp& request) {
  const std::int32_t serial =
      server_->SendRequest(func_no, 8, sender_id, {"fund_account"}, {{"10001"}});
  std::unique_lock<std::mutex> lock(mutex_);
  if (!arrived_.wait_for(lock, std::chrono::seconds(10),
                         [&] { return received_.count(sender_id) > 0; })) {
    throw std::runtime_error("request not received");
  }
  request.FuncNo = func_no;
  request.SenderId = sender_id;
  request.BranchNo = 8;
  const std::vector<std::uint8_t>& message = received_[sender_id];
  request.RequestData.assign(message.begin(), message.end());
  return serial;
}

std::pair<int, int> ConnectedTask::AnswersAndErrors(const std::string& branch) {
  monitor_.ProcessStatEvents([] {});
  // A branch without a row in the grid yields (0, 0).
  std::pair<int, int> counts{0, 0};
  monitor_.RefreshGrid([&](int, TReqStateData& row) {
    if (row.branch == branch) counts = {row.answers, row.errors};
  });
  return counts;
}

}  // namespace kestrel::test
