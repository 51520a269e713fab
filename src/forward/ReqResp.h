// TReqResp: one request from the AR server and, later, its answer. Intake
// creates it; it travels through RequestQueue, WaitingList and AnswerQueue;
// the answer sender releases it after sending.
//
// Thread safety: a record belongs to the one list or queue that holds it; its
// users lock WaitingList around every look-up-and-use.
//
// A waiting request keeps only what its answer needs: the writer cuts the
// body off the stored message once it has read it, and the answer's packer
// is made when the first reply row comes, so that a slow client's backlog
// costs a few hundred bytes a request. The record, its message, answer and
// record numbers live in RequestMemory, so that a drained backlog's memory
// leaves the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "forward/RequestMemory.h"
#include "messaging/Q7Ptr.h"
#include "messaging/Q7SDKInterfaces.h"

namespace kestrel {

using TRequestBytes = std::vector<std::uint8_t, TPoolAllocator<std::uint8_t, RequestMemory>>;
using TRecordNumbers = std::vector<std::int32_t, TPoolAllocator<std::int32_t, RequestMemory>>;

struct TAnswerColumn;
using TAnswerColumns = std::vector<TAnswerColumn>;

// The answer's columns as the writer declared them for the request's last
// row. `declared` is false while the request waits to be written.
struct TAnswerLayout {
  bool declared = false;
  bool started = false;                     // the function has a mapping: the pack is started
  const TAnswerColumns* columns = nullptr;  // null: no columns (a table of constants)
};

struct TReqResp : TRequestMemoryRecord {
  std::int32_t IsError = 0;  // the answer reports an error
  bool Admitted = false;     // counted in the task's Unanswered until released
  std::int32_t FuncNo = 0;
  std::int32_t SenderId = 0;  // WaitingList key; written into WBZDYXH
  std::int32_t BranchNo = 0;
  // Private copy of the request message; once written, without its body.
  TRequestBytes RequestData;
  TRequestBytes AnswerData;        // the packed answer body to send
  std::int32_t ExpectedCount = 0;  // reply rows announced
  std::int32_t ReceivedCount = 0;  // reply rows matched so far
  TAnswerLayout Answer;            // noted by the writer
  Q7Ptr<IR4Packer> Packer;         // the answer being built, from the first reply row
  std::int32_t ErrorCode = 0;      // the reply's error code
  TRecordNumbers SeenRecNums;      // reply record numbers already taken, ascending
  // The record counts of the answer and target files, noted just before the
  // request's first record was written: only a record beyond them in its
  // file can be a reply to this request. -1 until the writer noted them.
  std::int32_t AnswerRecordsBefore = -1;
  std::int32_t TargetRecordsBefore = -1;
  // Which of the path's files those counts were read from: a reply from a
  // later one (the client started the file afresh) was written after them.
  std::int32_t AnswerGenerationBefore = 0;
  std::int32_t TargetGenerationBefore = 0;

  std::int32_t RequestLength() const { return static_cast<std::int32_t>(RequestData.size()); }
  std::int32_t AnswerLength() const { return static_cast<std::int32_t>(AnswerData.size()); }
  // False while the request waits to be written.
  bool RecordCountsNoted() const { return AnswerRecordsBefore >= 0 && TargetRecordsBefore >= 0; }
};

}  // namespace kestrel
