// The system's slim lock and condition variable behind kestrel::Mutex,
// kestrel::RecursiveMutex and kestrel::CondVar on Windows.
#include "platform/Mutex.h"

#include <windows.h>

#include <type_traits>

namespace kestrel::detail {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && alignof(SRWLOCK) == alignof(void*));
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*) &&
              alignof(CONDITION_VARIABLE) == alignof(void*));

namespace {
PSRWLOCK Slim(void** lock) { return reinterpret_cast<PSRWLOCK>(lock); }
PCONDITION_VARIABLE Condition(void** condition) {
  return reinterpret_cast<PCONDITION_VARIABLE>(condition);
}
}  // namespace

void AcquireSlimLock(void** lock) noexcept { AcquireSRWLockExclusive(Slim(lock)); }
bool TryAcquireSlimLock(void** lock) noexcept {
  return TryAcquireSRWLockExclusive(Slim(lock)) != 0;
}
void ReleaseSlimLock(void** lock) noexcept { ReleaseSRWLockExclusive(Slim(lock)); }
std::uint32_t CurrentThreadId() noexcept { return GetCurrentThreadId(); }

void SleepOnCondition(void** condition, void** lock, std::uint32_t ms) noexcept {
  // A time-out is no error here: the caller compares the clock with its
  // deadline.
  SleepConditionVariableSRW(Condition(condition), Slim(lock), ms, 0);
}

void WakeOneOnCondition(void** condition) noexcept { WakeConditionVariable(Condition(condition)); }
void WakeAllOnCondition(void** condition) noexcept {
  WakeAllConditionVariable(Condition(condition));
}

}  // namespace kestrel::detail
