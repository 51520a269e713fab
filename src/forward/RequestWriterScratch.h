// What the request writer's passes fill and empty again, kept from pass to
// pass so that the steady flow of requests allocates nothing: the requests
// taken off the queue, what the writer notes of each, the rows waiting in
// the append batch and a request body as log text.
//
// Thread safety: the writer's thread alone uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "forward/ReqResp.h"

namespace kestrel {

struct TRequestMapping;

// What the writer needs of a request, copied before its first record is
// posted: from then on the reply side may answer and release a registered one.
struct TRequestInWriting {
  TReqResp* record;
  std::int32_t func_no;
  std::int32_t sender_id;
  std::int32_t branch_no;
  bool registered;            // WaitingList holds this record under its sender id
  bool counts_noted = false;  // the reply files' record counts are on the record
  std::string failure;        // why the last row (or the request) was not written
  int step = 1;
  int written = 0;  // records that reached the file
};

// A row whose record waits in the request file's append batch, with what its
// report needs once the batch is written.
struct TRowInBatch {
  TRequestInWriting* request;
  const TRequestMapping* mapping;
  std::int32_t result;
};

struct TRequestWriterScratch {
  std::vector<TReqResp*> taken;
  std::vector<TRequestInWriting> requests;
  std::vector<TRowInBatch> rows;
  std::string body_log_text;
};

}  // namespace kestrel
