// The task's messages to the host window: host-log lines and the question
// for the host's thread count.
//
// Thread safety: any thread; each call blocks until the host's window thread
// has handled the message.
#pragma once

#include <string>

#include "host/HostContract.h"

namespace kestrel {

// One host-log line (level kHostLogProgress or kHostLogError, GBK text) in a
// block that lives only for the call. Nothing happens without a record.
void SendHostLog(const TTaskRecord* record, int level, const std::string& text);

// The number of worker threads the host runs for the task (message 0x4D0).
long AskHostThreadCount(const TTaskRecord& record);

}  // namespace kestrel
