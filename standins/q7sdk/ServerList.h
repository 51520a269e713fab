// The servers setting: "host:port;host:port", tried in this order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace q7sdk {

struct ServerAddress {
  std::string host;  // a name, an IPv4 address or an IPv6 address without brackets
  std::uint16_t port = 0;

  std::string text() const;
};

// Blanks around entries are ignored and empty entries skipped; an IPv6
// address is written in brackets ("[::1]:7000"). Raises std::runtime_error
// naming the first entry that is not host:port with a port from 1 to 65535.
std::vector<ServerAddress> ParseServerList(std::string_view text);

}  // namespace q7sdk
