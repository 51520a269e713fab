// Two tasks in one host, run the same way on the Linux build (EndToEndTest)
// and on the Windows build under Wine (WineEndToEndTest).
#pragma once

#include <chrono>

#include "support/e2e/Chain.h"

namespace kestrel::test {

// Tasks 1 and 2 in one host, each with the demo scenario on an AR server and a
// batch-order client of its own and its own folders: each server's verdict
// passes, and nothing of one task reaches the other (its log folder, its
// request and answer files, its marks, its host-log lines); and the host's
// one monitor window, which both initialisations gave it, shows a row of
// each task's branch with its requests, records written, answers and
// errors, and their total, as read off the window's grid. `settings` holds
// the chain's directory and programs; the scenario, accounts and tasks are
// set here.
void RunTwoTasksInOneHost(ChainSettings settings, std::chrono::seconds timeout);

}  // namespace kestrel::test
