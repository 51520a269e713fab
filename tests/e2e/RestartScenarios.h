// Restarts in the middle of a day, run the same way on the Linux build
// (EndToEndTest) and on the Windows build under Wine (WineEndToEndTest).
#pragma once

#include <chrono>

#include "support/e2e/Chain.h"

namespace kestrel::test {

// The task is stopped before the batch-order client has executed a request
// record; after the restart a new request reuses its sender id for another
// account, and the client then executes the old record. `settings` holds the
// chain's directory and programs; the scenario and accounts are set here.
void RunRestartBehindTheClient(ChainSettings settings, std::chrono::seconds timeout);

// The batch-order client is stopped, its answer and target files removed and
// a new client started (as after its own restart or an operator's recovery
// of a damaged file): the task reads the new files from their first record.
void RunClientStartingItsFilesAfresh(ChainSettings settings, std::chrono::seconds timeout);

}  // namespace kestrel::test
