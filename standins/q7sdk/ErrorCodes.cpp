/*
 * Turns error codes and system socket errors into readable text. The code texts are string
 * literals, so callers may keep the pointers and need not free them, while system texts are
 * returned as trimmed copies.
 */
#include "ErrorCodes.h"

namespace q7sdk {

const char* GenericErrorText(std::int32_t code) {
  switch (code) {
    case kErrNone:
      return "no error";
    case kErrNotInitialized:
      return "the connection is not initialised";
    case kErrNoServers:
      return "no servers are configured ([q7sdk] servers)";
    case kErrBadServer:
      return "a server address is not host:port";
    case kErrConnectFailed:
      return "cannot connect to any server";
    case kErrTimeout:
      return "the servers did not answer in time";
    case kErrLoginFailed:
      return "the server did not accept the login";
    case kErrConnectionLost:
      return "the connection to the server was lost";
    case kErrNotConnected:
      return "not connected to the server";
    case kErrQueueFull:
      return "the send queue is full";
    case kErrBadMessage:
      return "a message broke the protocol";
    case kErrDisconnected:
      return "the connection was closed while connecting";
    case kErrWrongThread:
      return "ConnectWait cannot wait on the connection's own thread";
    default:
      // A code added to the enum without a case above ends up here.
      return "unknown error code";
  }
}

std::string SystemErrorText(const std::error_code& error) {
  std::string text = error.message();
  // Strips the whole tail, so "Refused.\r\n" becomes "Refused"; the empty check comes first
  // because back() on an empty string is undefined.
  while (!text.empty() &&
         (text.back() == '.' || text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

}  // namespace q7sdk
