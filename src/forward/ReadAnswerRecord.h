// The answer file's record reader: the record on which the reader's file
// object stands, turned into a TResponseData by what its query type reads (a
// table of steps run by one routine).
//
// A record that carries a processed mark, cannot be read (a missing column, a
// value position beyond its list) or is only an acknowledgement is not
// accepted; the caller releases it. An accepted record is handed on to the
// matcher and sets the file's LastRecNo. Errors are logged here and never
// raised.
//
// Thread safety: runs on the answer-file reader's thread and uses only that
// file's TDbfOpt and `list`, the reader's value list (kept from record to
// record for its storage).
// REQUIRES: the task's Log is set.
#pragma once

#include "forward/ResponseData.h"
#include "forward/TaskState.h"
#include "forward/ValueList.h"

namespace kestrel {

// The answer file's current record. A "103" acknowledgement is marked "X" and
// sets the task's AnswerSeen; a query type the task does not know is marked
// "F" and accepted all the same.
bool ReadAnswerRecord(TTaskState& task, TDbfOpt& file, TValueList& list, TResponseData& record);

}  // namespace kestrel
