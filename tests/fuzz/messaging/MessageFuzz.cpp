// Arbitrary bytes as a TCP stream of frames and as one encoded message: the
// frame decoder, the message decoder and the message object refuse what is
// malformed with the library's error, never crash or read past the end, and
// a message that decodes encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Frame.h"
#include "Message.h"
#include "Objects.h"
#include "messaging/Q7Ptr.h"

namespace {

constexpr std::size_t kMaxPayload = 1 << 16;

template <class Action>
void Tolerate(Action action) {
  try {
    action();
  } catch (const std::runtime_error&) {
    // The library's refusal is the expected outcome for malformed bytes.
  }
}

void AsStream(std::string_view bytes) {
  q7sdk::FrameDecoder decoder(kMaxPayload);
  const std::size_t half = bytes.size() / 2;
  Tolerate([&] {
    for (std::string_view part : {bytes.substr(0, half), bytes.substr(half)}) {
      decoder.Feed(part.data(), part.size());
      while (auto payload = decoder.Next()) Tolerate([&] { q7sdk::DecodeMessage(*payload); });
    }
  });
}

void AsMessage(std::string_view bytes) {
  Tolerate([&] {
    const q7sdk::Message message = q7sdk::DecodeMessage(bytes);
    if (q7sdk::EncodeMessage(message) != bytes) std::abort();  // the encoding is canonical
  });
}

// Through the interface, as the task reads a received request and answers
// it: nothing throws out of the library.
void AsTaskMessage(std::string_view bytes) {
  using kestrel::Q7Ptr;
  const auto message = Q7Ptr<kestrel::IESBMessage>::Adopt(q7sdk::CreateMessage(0));
  message->LoadBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  for (std::int32_t tag : {12, 5, 6, 7}) {
    const auto item = Q7Ptr<kestrel::ITagItem>::Adopt(message->Item(tag));
    item->AsInteger(0);
  }
  const auto body = Q7Ptr<kestrel::ITagItem>::Adopt(message->Item(8));
  std::int32_t length = 0;
  body->RawBytes(&length, 0);
  message->MakeAnswer();
  body->SetRawBytes("x", 1);
  message->SaveBytes(&length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  AsStream(bytes);
  AsMessage(bytes);
  AsTaskMessage(bytes);
  return 0;
}
