// The two reply-file reader roles: the answer-file reader (thread 5) and the
// target-file reader (thread 6), each a TReplyReader (ReplyReader.h) polling
// its file until the task stops, and the kinds that tell them apart.
#pragma once

#include <string>

#include "forward/ReplyReader.h"
#include "forward/TaskState.h"

namespace kestrel {

const TReplyReaderKind& AnswerFileReaderKind();
const TReplyReaderKind& TargetFileReaderKind();

// The file at `path` as start-up finds it (its generation registered), for
// TTaskState::AnswerAtStart and TargetAtStart; none when there is no file.
TReplyFileAtStart ReplyFileAtStart(const std::string& path, TReplyFileGenerations& generations);

void AnswerFileReader(TTaskState& task, int thread_no);  // thread 5
void TargetFileReader(TTaskState& task, int thread_no);  // thread 6

}  // namespace kestrel
