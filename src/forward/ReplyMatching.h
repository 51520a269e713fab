// The reply matcher (thread 4): takes the reply records off ReplyQueue, finds
// each one's waiting request by sender id, adds the reply's values to the
// request's answer, marks the record in its file, and hands the request to
// the answer sender once its answer is complete or carries an error.
//
// MatchReply handles one reply and MatchQueuedReplies one pass over the
// queue; tests call them without threads, the role MatchReplies is a thin
// loop around them.
//
// Thread safety: the matcher alone uses its two file objects. WaitingList is
// locked from the look-up to the end of each reply (before the queue locks
// inside Push), so the receive handler never sees a half-finished request.
// REQUIRES: the task's Log is set.
#pragma once

#include <memory>

#include "dbf/ZtDBF.h"
#include "forward/ReqResp.h"
#include "forward/ResponseData.h"
#include "forward/TaskState.h"

namespace kestrel {

// The matcher's own objects on the reply files, used only to write marks.
struct TMarkFiles {
  TZtDBF Answer;
  TZtDBF Target;
};

// Opens both files; a file that cannot be opened is written to the host log
// and stays closed (marks through it fail and are logged).
void OpenMarkFiles(TTaskState& task, TMarkFiles& files);

// Handles one reply and releases it. Raises when the reply could not be
// handled (the caller reports it).
void MatchReply(TTaskState& task, TMarkFiles& files, std::unique_ptr<TResponseData> reply);

// Handles replies until ReplyQueue is empty; false when it was empty at once.
// An error ends the pass with the host-log line "回报数据匹配时出错：" + message.
bool MatchQueuedReplies(TTaskState& task, TMarkFiles& files);

// Finishes the request's packer, copies the packet into AnswerData, removes
// the request from WaitingList and pushes it on AnswerQueue (the request is
// the answer sender's afterwards). REQUIRES: WaitingList locked by the caller.
void FinishAnswer(TTaskState& task, TReqResp& request);

}  // namespace kestrel
