// The record readers: one reply record of the answer or target file, on
// which the reader's file object stands, turned into a TResponseData.
//
// A record that carries a processed mark, cannot be read (a missing column, a
// value position beyond its list) or is only an acknowledgement is not
// accepted; the caller releases it. An accepted record is handed on to the
// matcher and sets the file's LastRecNo. Errors are logged here and never
// raised.
//
// Thread safety: each reader runs on its file's reader thread and uses only
// that file's TDbfOpt and its own scratch list of the task (AnswerValues or
// TargetValues).
// REQUIRES: the task's Log is set.
#pragma once

#include "forward/ResponseData.h"
#include "forward/TaskState.h"

namespace kestrel {

// The answer file's current record. A "103" acknowledgement is marked "X" and
// sets the task's AnswerSeen; a query type the task does not know is marked
// "F" and accepted all the same.
bool ReadAnswerRecord(TTaskState& task, TDbfOpt& file, TResponseData& record);

// The target file's current record; a query type other than "103" is marked
// "F" and accepted all the same.
bool ReadTargetRecord(TTaskState& task, TDbfOpt& file, TResponseData& record);

}  // namespace kestrel
