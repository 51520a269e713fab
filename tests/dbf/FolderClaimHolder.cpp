// A second program holding an exchange folder: claims FOLDER for TASK_NO,
// then waits until the file RELEASE appears and kills itself, so that the
// system, not the claim, gives the lock back.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "dbf/ExchangeFolderClaim.h"
#include "platform/FileSystem.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: folder_claim_holder FOLDER TASK_NO RELEASE\n");
    return 2;
  }
  kestrel::TExchangeFolderClaim claim;
  try {
    claim.Claim({argv[1]}, std::atoi(argv[2]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  while (!kestrel::platform::FileExists(argv[3])) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 9);
#else
  std::raise(SIGKILL);
#endif
  return 0;
}
