// Frames on the TCP stream: a 4-byte little-endian length, then that many
// bytes of one encoded message.
//
// Thread safety: a FrameDecoder belongs to one thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace q7sdk {

std::string EncodeFrame(std::string_view payload);

// Cuts a byte stream into frame payloads. A length of 0 or above the limit
// raises ProtocolError as soon as its 4 bytes have arrived; the decoder is
// unusable afterwards (the stream cannot be resynchronised).
class FrameDecoder {
 public:
  explicit FrameDecoder(std::size_t max_payload);

  void Feed(const char* data, std::size_t size);
  // The next complete payload, if one has arrived.
  std::optional<std::string> Next();
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  std::size_t max_payload_;
  std::string buffer_;
  std::size_t start_ = 0;
};

}  // namespace q7sdk
