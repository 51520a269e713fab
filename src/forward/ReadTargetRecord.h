// The target file's record reader: the record on which the reader's file
// object stands, a reply about an underlying security, turned into a
// TResponseData. Value 0 is the target kind; kinds "1", "2" and "3" answer
// 714, 715 and 716.
//
// A record that carries a processed mark or cannot be read (a missing column,
// a value position beyond its list) is not accepted; the caller releases it.
// An accepted record is handed on to the matcher and sets the file's
// LastRecNo. Errors are logged here and never raised.
//
// Thread safety: runs on the target-file reader's thread and uses only that
// file's TDbfOpt and `list`, the reader's value list (kept from record to
// record for its storage).
// REQUIRES: the task's Log is set.
#pragma once

#include "forward/ResponseData.h"
#include "forward/TaskState.h"
#include "forward/ValueList.h"

namespace kestrel {

// The target file's current record; a query type other than "103" is marked
// "F" and accepted all the same.
bool ReadTargetRecord(TTaskState& task, TDbfOpt& file, TValueList& list, TResponseData& record);

}  // namespace kestrel
