// A message: numbered tags, each holding one integer or one byte string, and
// its encoding (PROTOCOL.md). Tags 1 to 4 belong to the library itself; the
// application's tags start at 5.
//
// Thread safety: a Message is a plain value; the codec functions are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace q7sdk {

// The library's own tags.
inline constexpr std::uint16_t kTagKind = 1;    // integer, a MessageKind
inline constexpr std::uint16_t kTagSerial = 2;  // integer, chosen by the sender of a request
inline constexpr std::uint16_t kTagLogin = 3;   // bytes, the login name
inline constexpr std::uint16_t kTagReason = 4;  // bytes, why a login was refused

// The application's tags.
inline constexpr std::uint16_t kTagFunction = 5;
inline constexpr std::uint16_t kTagBranch = 6;
inline constexpr std::uint16_t kTagReturnCode = 7;
inline constexpr std::uint16_t kTagBody = 8;
inline constexpr std::uint16_t kTagSenderId = 12;

enum class MessageKind : std::int32_t {
  kLogin = 1,
  kLoginAccepted = 2,
  kLoginRefused = 3,
  kRequest = 4,
  kAnswer = 5,
};

// The largest encoded message a frame may carry.
inline constexpr std::size_t kMaxMessageSize = 16u << 20;

class Message {
 public:
  struct Value {
    bool is_integer = true;
    std::int32_t integer = 0;
    std::string bytes;
  };

  using Tags = std::vector<std::pair<std::uint16_t, Value>>;

  bool Has(std::uint16_t tag) const { return Find(tag) != nullptr; }
  const Value* Find(std::uint16_t tag) const;

  // Raise ProtocolError when the tag is missing or holds the other kind of value.
  std::int32_t Integer(std::uint16_t tag) const;
  const std::string& Bytes(std::uint16_t tag) const;
  std::optional<std::int32_t> FindInteger(std::uint16_t tag) const;

  void SetInteger(std::uint16_t tag, std::int32_t value);
  void SetBytes(std::uint16_t tag, std::string value);
  void Erase(std::uint16_t tag);
  void Reserve(std::size_t tags) { tags_.reserve(tags); }
  void Clear() { tags_.clear(); }

  // The kind tag, or nullopt when the message has none.
  std::optional<MessageKind> Kind() const;

  // In tag order.
  const Tags& tags() const { return tags_; }

  friend bool operator==(const Message& a, const Message& b);
  friend void DecodeMessageInto(std::string_view bytes, Message& message);

 private:
  void Set(std::uint16_t tag, Value value);

  // Sorted by tag: a message holds a dozen tags, and a map would cost an
  // allocation for each of them on every message decoded.
  Tags tags_;
};

bool operator==(const Message::Value& a, const Message::Value& b);

std::string EncodeMessage(const Message& message);
// The same in place of what `out` held, in its storage (a message object
// encodes message after message into one string).
void EncodeMessageInto(const Message& message, std::string& out);
// Raises ProtocolError for anything that is not exactly one well-formed message.
Message DecodeMessage(std::string_view bytes);
// The same in place of what `message` held, whose tags' storage it reuses;
// raises as DecodeMessage does, and `message` is then empty.
void DecodeMessageInto(std::string_view bytes, Message& message);
// What DecodeMessage checks, without keeping anything: raises as it does.
void CheckMessage(std::string_view bytes);

// Turns a request into its answer: the kind becomes answer; the serial and the
// routing tags (function, branch, sender id) stay; the body and return code go.
void MakeAnswerOf(Message& request);

}  // namespace q7sdk
