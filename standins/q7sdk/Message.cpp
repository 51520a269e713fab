/*
 * Holds a message as a list of tagged values sorted by tag, and turns it into bytes and back.
 * Lookups and changes share one binary search that relies on this order, and encoding walks the
 * list, so the tags go out rising, as the reader demands. A single parser checks incoming bytes
 * and hands each value to callbacks; both decoders and the plain check differ only in those
 * callbacks. Malformed bytes, and typed access to a missing or wrongly typed tag, raise
 * ProtocolError.
 */
#include "Message.h"

#include <algorithm>

#include "ProtocolError.h"
#include "Wire.h"

namespace q7sdk {
namespace {
constexpr char kMagic[] = {'Q', '7'};
constexpr std::uint8_t kVersion = 1;
constexpr char kIntegerType = 'I';
constexpr char kBytesType = 'B';

std::string TagName(std::uint16_t tag) { return "tag " + std::to_string(tag); }
}  // namespace

// Only the member that is_integer selects is compared; whatever the other one holds has no effect.
bool operator==(const Message::Value& a, const Message::Value& b) {
  return a.is_integer == b.is_integer &&
         (a.is_integer ? a.integer == b.integer : a.bytes == b.bytes);
}

bool operator==(const Message& a, const Message& b) { return a.tags_ == b.tags_; }

namespace {
// A template so that const and mutable lists both work, each getting its own kind of iterator. The
// result is the first entry whose tag is not below the wanted one, so callers must still test for
// the end and for an exact match.
template <class TagList>
auto LowerBound(TagList& tags, std::uint16_t tag) {
  return std::lower_bound(tags.begin(), tags.end(), tag,
                          [](const auto& entry, std::uint16_t t) { return entry.first < t; });
}
}  // namespace

// The pointer leads into the list itself, so a later Set or Erase may leave it dangling.
const Message::Value* Message::Find(std::uint16_t tag) const {
  const auto it = LowerBound(tags_, tag);
  return it == tags_.end() || it->first != tag ? nullptr : &it->second;
}

void Message::Set(std::uint16_t tag, Value value) {
  // Decoding sets the tags in rising order: each goes at the end.
  if (tags_.empty() || tags_.back().first < tag) {
    tags_.emplace_back(tag, std::move(value));
    return;
  }
  const auto it = LowerBound(tags_, tag);
  if (it != tags_.end() && it->first == tag) {
    it->second = std::move(value);
  } else {
    // Inserting at the lower bound keeps the order: with tags 3 and 7 present, tag 5 goes in
    // before 7.
    tags_.emplace(it, tag, std::move(value));
  }
}

void Message::Erase(std::uint16_t tag) {
  const auto it = LowerBound(tags_, tag);
  if (it != tags_.end() && it->first == tag) tags_.erase(it);
}

std::int32_t Message::Integer(std::uint16_t tag) const {
  const Value* v = Find(tag);
  if (v == nullptr) throw ProtocolError("message has no " + TagName(tag));
  if (!v->is_integer) throw ProtocolError(TagName(tag) + " holds bytes, not an integer");
  return v->integer;
}

const std::string& Message::Bytes(std::uint16_t tag) const {
  const Value* v = Find(tag);
  if (v == nullptr) throw ProtocolError("message has no " + TagName(tag));
  if (v->is_integer) throw ProtocolError(TagName(tag) + " holds an integer, not bytes");
  return v->bytes;
}

// A tag of the wrong type counts as absent here, whereas Integer raises for it.
std::optional<std::int32_t> Message::FindInteger(std::uint16_t tag) const {
  const Value* v = Find(tag);
  if (v == nullptr || !v->is_integer) return std::nullopt;
  return v->integer;
}

void Message::SetInteger(std::uint16_t tag, std::int32_t value) {
  // The reader rejects tag 0, so a message holding it could be encoded but not decoded.
  if (tag == 0) throw ProtocolError("tag 0 does not exist");
  Set(tag, Value{true, value, {}});
}

void Message::SetBytes(std::uint16_t tag, std::string value) {
  if (tag == 0) throw ProtocolError("tag 0 does not exist");
  // This bounds one value only; the total is checked when the message is encoded.
  if (value.size() > kMaxMessageSize) throw ProtocolError(TagName(tag) + " value is too long");
  Set(tag, Value{false, 0, std::move(value)});
}

std::optional<MessageKind> Message::Kind() const {
  const auto kind = FindInteger(kTagKind);
  if (!kind) return std::nullopt;
  return static_cast<MessageKind>(*kind);
}

std::string EncodeMessage(const Message& message) {
  std::string out;
  EncodeMessageInto(message, out);
  return out;
}

void EncodeMessageInto(const Message& message, std::string& out) {
  // Sized first: one allocation at most, none when `out` has the room.
  std::size_t size = sizeof kMagic + 1 + 2;
  // Each tag takes 2 bytes for its number, 1 for the type and 4 for the integer or the length.
  // With the 5-byte header, one integer and one 3-byte value make 5 + 7 + 10 = 22.
  for (const auto& [tag, value] : message.tags()) size += 2 + 1 + 4 + value.bytes.size();
  out.clear();
  out.reserve(size);
  out.append(kMagic, sizeof kMagic);
  out.push_back(static_cast<char>(kVersion));
  // The count fits 16 bits because tags are distinct, nonzero 16-bit numbers.
  AppendU16(out, static_cast<std::uint16_t>(message.tags().size()));
  for (const auto& [tag, value] : message.tags()) {
    AppendU16(out, tag);
    if (value.is_integer) {
      out.push_back(kIntegerType);
      AppendU32(out, static_cast<std::uint32_t>(value.integer));
    } else {
      out.push_back(kBytesType);
      AppendU32(out, static_cast<std::uint32_t>(value.bytes.size()));
      out += value.bytes;
    }
  }
  // Checked after building, so `out` holds the overlong bytes when this raises.
  if (out.size() > kMaxMessageSize) throw ProtocolError("message is too long to encode");
}

namespace {
// Reads a message's tags in order, handing each value on; raises
// ProtocolError for anything that is not exactly one well-formed message.
template <class OnCount, class OnInteger, class OnBytes>
void ReadMessage(std::string_view bytes, OnCount on_count, OnInteger on_integer, OnBytes on_bytes) {
  if (bytes.size() > kMaxMessageSize) throw ProtocolError("message is too long");
  ByteReader in(bytes, "message");
  const std::string_view magic = in.Take(sizeof kMagic);
  if (magic != std::string_view(kMagic, sizeof kMagic)) throw ProtocolError("message: bad magic");
  const std::uint8_t version = in.U8();
  if (version != kVersion) {
    throw ProtocolError("message: unsupported version " + std::to_string(version));
  }
  const std::uint16_t count = in.U16();
  // A tag takes at least 7 bytes: a count the bytes cannot hold reserves no more than they can.
  on_count(std::min<std::size_t>(count, in.remaining() / 7));
  // Starting from 0 lets the one comparison below reject tag 0 as well as repeated and falling
  // tags.
  std::uint32_t previous = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint16_t tag = in.U16();
    if (tag <= previous) {
      throw ProtocolError("message: " + TagName(tag) + " out of order or repeated at offset " +
                          std::to_string(in.offset() - 2));
    }
    previous = tag;
    const char type = static_cast<char>(in.U8());
    if (type == kIntegerType) {
      on_integer(tag, static_cast<std::int32_t>(in.U32()));
    } else if (type == kBytesType) {
      const std::uint32_t length = in.U32();
      on_bytes(tag, in.Take(length));
    } else {
      throw ProtocolError("message: " + TagName(tag) + " has unknown value type " +
                          std::to_string(static_cast<unsigned char>(type)));
    }
  }
  if (in.remaining() != 0) {
    throw ProtocolError("message: " + std::to_string(in.remaining()) + " bytes after the last tag");
  }
}
}  // namespace

Message DecodeMessage(std::string_view bytes) {
  Message message;
  ReadMessage(
      bytes, [&](std::size_t count) { message.Reserve(count); },
      [&](std::uint16_t tag, std::int32_t value) { message.SetInteger(tag, value); },
      [&](std::uint16_t tag, std::string_view value) {
        message.SetBytes(tag, std::string(value));
      });
  return message;
}

// Overwrites the existing entries in place so that their strings can reuse their storage. `bytes`
// must not point into `message`, whose values change while the input is still being read. On
// failure the message ends up empty, not as it was before.
void DecodeMessageInto(std::string_view bytes, Message& message) {
  Message::Tags& tags = message.tags_;
  std::size_t n = 0;
  // The n-th tag in the storage of the one that stood there.
  const auto next = [&](std::uint16_t tag) -> Message::Value& {
    if (n == tags.size()) tags.emplace_back();
    auto& [number, value] = tags[n++];
    number = tag;
    return value;
  };
  try {
    ReadMessage(
        bytes, [&](std::size_t count) { tags.reserve(count); },
        [&](std::uint16_t tag, std::int32_t integer) {
          Message::Value& value = next(tag);
          value.is_integer = true;
          value.integer = integer;
          value.bytes.clear();
        },
        [&](std::uint16_t tag, std::string_view bytes_value) {
          Message::Value& value = next(tag);
          value.is_integer = false;
          value.integer = 0;
          value.bytes.assign(bytes_value);
        });
  } catch (...) {
    // Some entries are already overwritten here, and new tags followed by old ones may break the
    // order the search needs.
    tags.clear();
    throw;
  }
  // Drops entries left from the earlier content: five tags reused for a message of three lose the
  // last two.
  tags.resize(n);
}

// Runs the same checks as decoding but stores nothing.
void CheckMessage(std::string_view bytes) {
  ReadMessage(
      bytes, [](std::size_t) {}, [](std::uint16_t, std::int32_t) {},
      [](std::uint16_t, std::string_view) {});
}

// Works in place: tags other than the kind, body and return code stay as the request had them.
void MakeAnswerOf(Message& request) {
  const auto kind = request.Kind();
  // A message without a kind is refused too, since an empty optional equals no value.
  if (kind != MessageKind::kRequest) throw ProtocolError("only a request can be answered");
  request.SetInteger(kTagKind, static_cast<std::int32_t>(MessageKind::kAnswer));
  request.Erase(kTagBody);
  request.Erase(kTagReturnCode);
}

}  // namespace q7sdk
