// Waits, in short sleeps and for a bounded time, until a condition holds:
// for state that another thread changes (a connection noticing that its
// server went away).
#pragma once

#include <chrono>
#include <thread>

namespace kestrel::test {

template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace kestrel::test
