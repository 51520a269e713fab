/*
 * Reserves a loopback port with a bound socket, keeping asio out of the header.
 */
#include "support/messaging/RefusedPort.h"

#include <asio.hpp>

namespace kestrel::test {

struct RefusedPort::BoundSocket {
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
};

RefusedPort::RefusedPort() : socket_(std::make_unique<BoundSocket>()) {
  socket_->socket.open(asio::ip::tcp::v4());
  // Port 0 lets the system pick; local_endpoint() then tells which.
  socket_->socket.bind({asio::ip::address_v4::loopback(), 0});
  port_ = socket_->socket.local_endpoint().port();
}

RefusedPort::~RefusedPort() = default;

}  // namespace kestrel::test
