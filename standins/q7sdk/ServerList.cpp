/*
 * Turns the servers setting into a list of host and port pairs, and a pair back into text. The
 * list is cut at semicolons and each non-empty piece is parsed strictly, so one bad entry fails
 * the whole list.
 */
#include "ServerList.h"

#include <charconv>
#include <stdexcept>

#include "TextTrim.h"

namespace q7sdk {
namespace {
ServerAddress ParseOne(std::string_view entry) {
  const auto bad = [&] {
    return std::runtime_error("bad server address '" + std::string(entry) +
                              "' (host:port expected)");
  };
  std::string_view host;
  std::string_view port;
  if (!entry.empty() && entry.front() == '[') {
    const std::size_t close = entry.find(']');
    // In "[::1]:7000" the bracket closes at index 4, so the host is the 3 characters from index 1
    // and the port starts at index 6.
    if (close == std::string_view::npos || close + 1 >= entry.size() || entry[close + 1] != ':') {
      throw bad();
    }
    host = entry.substr(1, close - 1);
    port = entry.substr(close + 2);
  } else {
    const std::size_t colon = entry.rfind(':');
    if (colon == std::string_view::npos) throw bad();
    host = entry.substr(0, colon);
    port = entry.substr(colon + 1);
    // A second colon means an IPv6 address without brackets, where the port could not be told
    // apart from the address.
    if (host.find(':') != std::string_view::npos) throw bad();
  }
  unsigned value = 0;
  const auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // Comparing ptr with the end refuses trailing text such as "70x"; the range is checked before
  // the value is narrowed to 16 bits.
  if (host.empty() || port.empty() || ec != std::errc() || ptr != port.data() + port.size() ||
      value == 0 || value > 65535) {
    throw bad();
  }
  return ServerAddress{std::string(host), static_cast<std::uint16_t>(value)};
}
}  // namespace

std::string ServerAddress::text() const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::vector<ServerAddress> ParseServerList(std::string_view text) {
  std::vector<ServerAddress> servers;
  while (true) {
    const std::size_t semicolon = text.find(';');
    const std::string_view entry = TrimBlanks(text.substr(0, semicolon));
    if (!entry.empty()) servers.push_back(ParseOne(entry));
    if (semicolon == std::string_view::npos) break;
    text.remove_prefix(semicolon + 1);
  }
  return servers;
}

}  // namespace q7sdk
