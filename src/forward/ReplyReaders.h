// The two reply-file reader roles: the answer-file reader (thread 5) and the
// target-file reader (thread 6), each a TReplyReader (ReplyReader.h) polling
// its file until the task stops, and the kinds that tell them apart.
#pragma once

#include "forward/ReplyReader.h"
#include "forward/TaskState.h"

namespace kestrel {

const TReplyReaderKind& AnswerFileReaderKind();
const TReplyReaderKind& TargetFileReaderKind();

void AnswerFileReader(TTaskState& task, int thread_no);  // thread 5
void TargetFileReader(TTaskState& task, int thread_no);  // thread 6

}  // namespace kestrel
