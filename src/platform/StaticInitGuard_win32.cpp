// The guard of local statics (the C++ ABI's __cxa_guard_*), in place of the
// C++ runtime's. The runtime's waits with a mutex and a condition variable of
// the threads library that it never destroys: once threads raced to make the
// same static (every GBK literal is one), they kept a system event and two
// semaphores, which outlived an unload of kestrel.dll. This one waits with the
// system's slim lock and condition variable, which hold nothing to release.
//
// The guard is 64 bits; the compiler reads its first byte (non-zero: made)
// before it calls in. The second byte marks a static being made, the second
// word the thread that makes it: an initialiser that reaches its own static
// again would wait for itself for ever, so it ends the process with a message
// instead (the runtime's guard throws there, which no caller expects either).
#include <cxxabi.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <type_traits>

// What the compiler hands over, as this file reads it.
static_assert(std::is_same_v<__cxxabiv1::__guard, std::int64_t>);
static_assert(sizeof(std::int64_t) == 2 * sizeof(DWORD));

namespace {

SRWLOCK g_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_made = CONDITION_VARIABLE_INIT;

char* MadeByte(std::int64_t* guard) { return reinterpret_cast<char*>(guard); }
char* BeingMadeByte(std::int64_t* guard) { return reinterpret_cast<char*>(guard) + 1; }
DWORD* MakerId(std::int64_t* guard) { return reinterpret_cast<DWORD*>(guard) + 1; }

[[noreturn]] void EndRecursiveInitialisation() {
  static const char kMessage[] =
      "kestrel.dll: a local static's initialiser reached the same static again "
      "(recursive initialisation); the process ends\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kMessage, sizeof kMessage - 1, &written, nullptr);
  OutputDebugStringA(kMessage);
  std::abort();
}

}  // namespace

// 1: the caller makes the static and then calls release (or abort if its
// initialiser throws); 0: it is made.
extern "C" int __cxa_guard_acquire(std::int64_t* guard) {
  if (__atomic_load_n(MadeByte(guard), __ATOMIC_ACQUIRE) != 0) return 0;
  AcquireSRWLockExclusive(&g_lock);
  for (;;) {
    if (__atomic_load_n(MadeByte(guard), __ATOMIC_RELAXED) != 0) {
      ReleaseSRWLockExclusive(&g_lock);
      return 0;
    }
    if (*BeingMadeByte(guard) == 0) {
      *BeingMadeByte(guard) = 1;
      *MakerId(guard) = GetCurrentThreadId();
      ReleaseSRWLockExclusive(&g_lock);
      return 1;
    }
    if (*MakerId(guard) == GetCurrentThreadId()) {
      ReleaseSRWLockExclusive(&g_lock);
      EndRecursiveInitialisation();
    }
    SleepConditionVariableSRW(&g_made, &g_lock, INFINITE, 0);
  }
}

extern "C" void __cxa_guard_release(std::int64_t* guard) noexcept {
  AcquireSRWLockExclusive(&g_lock);
  *BeingMadeByte(guard) = 0;
  *MakerId(guard) = 0;
  __atomic_store_n(MadeByte(guard), 1, __ATOMIC_RELEASE);
  ReleaseSRWLockExclusive(&g_lock);
  WakeAllConditionVariable(&g_made);
}

// The initialiser threw: the next caller tries again.
extern "C" void __cxa_guard_abort(std::int64_t* guard) noexcept {
  AcquireSRWLockExclusive(&g_lock);
  *BeingMadeByte(guard) = 0;
  *MakerId(guard) = 0;
  ReleaseSRWLockExclusive(&g_lock);
  WakeAllConditionVariable(&g_made);
}
