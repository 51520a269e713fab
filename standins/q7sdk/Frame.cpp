/*
 * Adds the length prefix to outgoing payloads and cuts incoming bytes back into payloads. Feed
 * appends whatever a read brought, then Next is called until it returns nothing, since one read
 * may complete several frames.
 */
#include "Frame.h"

#include "ProtocolError.h"
#include "Wire.h"

namespace q7sdk {

std::string EncodeFrame(std::string_view payload) {
  std::string out;
  out.reserve(4 + payload.size());
  AppendU32(out, static_cast<std::uint32_t>(payload.size()));
  out += payload;
  return out;
}

FrameDecoder::FrameDecoder(std::size_t max_payload) : max_payload_(max_payload) {}

void FrameDecoder::Feed(const char* data, std::size_t size) {
  // Drop consumed bytes before the buffer grows, so it never holds more than
  // one frame and one read's worth.
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 4096 && start_ * 2 > buffer_.size()) {
    // Moves fewer bytes than it drops: with 5000 of 9000 consumed, 4000 move; with 5000 of 12000,
    // nothing happens yet.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(data, size);
}

std::optional<std::string> FrameDecoder::Next() {
  if (buffered() < 4) return std::nullopt;
  const std::uint32_t length =
      LoadU32(reinterpret_cast<const unsigned char*>(buffer_.data() + start_));
  if (length == 0) throw ProtocolError("frame length 0 is invalid");
  if (length > max_payload_) {
    throw ProtocolError("frame length " + std::to_string(length) + " exceeds the limit of " +
                        std::to_string(max_payload_) + " bytes");
  }
  // An incomplete frame consumes nothing, so the next call reads its length again.
  if (buffered() - 4 < length) return std::nullopt;
  std::string payload = buffer_.substr(start_ + 4, length);
  start_ += 4 + length;
  return payload;
}

}  // namespace q7sdk
