// A loopback port that refuses connections for as long as the object lives:
// a socket is bound to it and never listens, so that no other program takes
// the port while a test counts on the refusal (a port taken and closed again
// may be anyone's by the time the test connects).
//
// Thread safety: one test thread makes and ends it; port() from any thread.
#pragma once

#include <cstdint>
#include <memory>

namespace kestrel::test {

class RefusedPort {
 public:
  RefusedPort();
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  struct BoundSocket;
  std::unique_ptr<BoundSocket> socket_;
  std::uint16_t port_ = 0;
};

}  // namespace kestrel::test
