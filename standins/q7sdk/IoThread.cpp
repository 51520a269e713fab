#include "IoThread.h"

#if defined(__linux__)
#include <pthread.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

#include <cstdio>
#include <exception>

namespace q7sdk {

IoThread::IoThread() : work_(asio::make_work_guard(io_)), thread_([this] { Loop(); }) {}

IoThread::~IoThread() { Join(); }

void IoThread::Join() {
  work_.reset();
  if (thread_.joinable()) thread_.join();
}

void IoThread::Loop() {
  // Named for profilers; a thread otherwise carries its creator's name there.
#if defined(__linux__)
  ::pthread_setname_np(::pthread_self(), "q7sdk io");
#elif defined(_WIN32)
  // From Windows 10 on, so looked up.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (const auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")))) {
    set(GetCurrentThread(), L"q7sdk io");
  }
#endif
  // Handlers catch their own errors; one that escapes must not end the
  // host's process, so it is reported and the loop goes on.
  for (;;) {
    try {
      io_.run();
      return;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "q7sdk: unexpected error on the connection thread: %s\n", e.what());
    }
  }
}

}  // namespace q7sdk
