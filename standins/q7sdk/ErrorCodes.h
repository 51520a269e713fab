// The error codes of a connection (results of Initialize, ConnectWait and
// SendRaw) and their texts.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace q7sdk {

enum ErrorCode : std::int32_t {
  kErrNone = 0,
  kErrNotInitialized = 1001,
  kErrNoServers = 1002,
  kErrBadServer = 1003,
  kErrConnectFailed = 1004,
  kErrTimeout = 1005,
  kErrLoginFailed = 1006,
  kErrConnectionLost = 1007,
  kErrNotConnected = 1008,
  kErrQueueFull = 1009,
  kErrBadMessage = 1010,
  kErrDisconnected = 1011,
  kErrWrongThread = 1012,
};

// The text of a code without the circumstances of a particular failure.
const char* GenericErrorText(std::int32_t code);

// The system's text for a socket error without its closing full stop, which
// Windows' texts have and Linux's do not, so the reasons read the same on both.
std::string SystemErrorText(const std::error_code& error);

}  // namespace q7sdk
