// The answer sender (thread 2): takes every request whose answer is complete
// off AnswerQueue, sends the answer through the connection, counts it in the
// monitor and releases the request.
//
// SendQueuedAnswers is one pass over the queue and SendAnswerOf one request;
// tests call them without threads, the role startDoResponse is a thin loop.
//
// Thread safety: the only user of the connection's answer message and the
// only thread that releases requests after they left WaitingList.
// REQUIRES: the task's Log is set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "forward/ReqResp.h"
#include "forward/TaskState.h"

namespace kestrel {

// Logs, sends and counts one answer. A failure of the send is written to the
// host log ("发送应答时发生错误：" + message) and not retried.
void SendAnswerOf(TTaskState& task, TReqResp& request);

// Releases the request and the packet its packer still holds; never raises.
void ReleaseRequest(std::unique_ptr<TReqResp> request);

// Sends and releases every request on AnswerQueue; returns how many.
// `step`, when given, tells how far the pass got (0 popping, 1 popped, 2
// sending, 3 sent).
int SendQueuedAnswers(TTaskState& task, int* step = nullptr);

}  // namespace kestrel
