/*
 * Packs table-shaped requests for the server and pairs answers with requests by serial. Answers
 * come from the server in the order it hands them out, so AnswerTo puts those for other serials
 * into early_, where a later call finds them.
 */
#include "support/messaging/TestArServer.h"

namespace kestrel::test {

std::int32_t TestArServer::SendRequest(std::int32_t function, std::int32_t branch,
                                       std::int32_t sender_id,
                                       const std::vector<std::string>& columns,
                                       const std::vector<std::vector<std::string>>& rows) {
  q7sdk::Request request;
  request.function = function;
  request.branch = branch;
  request.sender_id = sender_id;
  request.body = q7sdk::EncodePacket(Table(columns, rows));
  return server_.SendRequest(request);
}

std::optional<q7sdk::Answer> TestArServer::AnswerTo(std::int32_t serial,
                                                    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The buffer is looked at before the clock, so an answer already kept is returned even with a
    // timeout of zero.
    const auto found = early_.find(serial);
    if (found != early_.end()) {
      q7sdk::Answer answer = std::move(found->second);
      early_.erase(found);
      return answer;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    // Only the time left is waited for, so answers to other requests don't prolong the call.
    std::optional<q7sdk::Answer> next =
        server_.WaitAnswer(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    if (!next) return std::nullopt;
    early_[next->serial] = std::move(*next);
  }
}

q7sdk::Packet TestArServer::Table(const std::vector<std::string>& columns,
                                  const std::vector<std::vector<std::string>>& rows) {
  q7sdk::Packet packet;
  for (const auto& name : columns) packet.columns.push_back(q7sdk::Column{name, 'S'});
  packet.rows = rows;
  return packet;
}

}  // namespace kestrel::test
