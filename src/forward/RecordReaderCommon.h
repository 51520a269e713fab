// What the answer-file and target-file record readers share: the processed
// mark test, the key columns and the value list's text, and the report of a
// record that cannot be read.
//
// Thread safety: as the record readers (one reader thread per file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "forward/ResponseData.h"
#include "forward/TaskState.h"

namespace kestrel {

// False when the record's trimmed BYZD begins with F, X or Y.
bool IsUnhandledRecord(TZtDBF& dbf);
// RecNum (the current record), SendId and SendIdUnknown (WBZDYXH) and
// AnswerCount (YDZS).
void ReadRecordKeys(TZtDBF& dbf, TResponseData& record);
// A sender id field's text (as StoredFieldText gives it) as a sender id; none
// unless it is a whole decimal number, so that "1e3" can never match 1000.
std::optional<std::int32_t> SenderIdOfField(std::string_view text);
// TSBS followed directly by TSBS2, in place of what `text` held (a reader's
// kept string, whose storage the next record reuses).
void ReadValueListText(TZtDBF& dbf, std::string& text);

// The task log's line (category "error", `log_format` with the file's current
// record number, the sender id read so far and the message) and the host
// log's error line (`host_prefix` + message).
// A fault is reported when it begins: the same message again (every record
// of a file that lacks a column, on every pass) writes nothing.
void ReportUnreadableRecord(TTaskState& task, TDbfOpt& file, const TResponseData& record,
                            const std::string& message, const std::string& log_format,
                            const std::string& host_prefix);
// After a record of the file was read: ends a reported fault with one line in
// the "error" log and one in the host log.
void EndReadFault(TTaskState& task, TDbfOpt& file);

}  // namespace kestrel
