// IESBMessage and ITagItem over Message. A tag item keeps its message alive
// and reads and writes the message's tag directly.
#include <stdexcept>
#include <string>

#include "ComObject.h"
#include "Message.h"
#include "Objects.h"
#include "ProtocolError.h"

namespace q7sdk {
namespace {

std::uint16_t CheckedTag(std::int32_t tag) {
  if (tag < 1 || tag > 0xFFFF) {
    throw std::runtime_error("message: tag " + std::to_string(tag) + " is out of range");
  }
  return static_cast<std::uint16_t>(tag);
}

std::size_t CheckedLength(const void* data, std::int32_t length, const char* what) {
  if (length < 0 || (data == nullptr && length > 0)) {
    throw std::runtime_error(std::string(what) + ": bad data or length");
  }
  return static_cast<std::size_t>(length);
}

class MessageObject final : public ComObject<kestrel::IESBMessage> {
 public:
  kestrel::ITagItem* Item(std::int32_t tag) override;

  void LoadBytes(const void* data, std::int32_t length) override {
    const std::size_t size = CheckedLength(data, length, "LoadBytes");
    Changed();
    message_.Clear();  // a failed load leaves nothing of an earlier message behind
    message_ = DecodeMessage(std::string_view(static_cast<const char*>(data), size));
  }

  const void* SaveBytes(std::int32_t* length) override {
    if (length == nullptr) throw std::runtime_error("SaveBytes: no length");
    if (!encoded_valid_) {
      encoded_ = EncodeMessage(message_);
      encoded_valid_ = true;
    }
    *length = static_cast<std::int32_t>(encoded_.size());
    return encoded_.data();
  }

  void Clear() override {
    Changed();
    message_.Clear();
  }

  bool HasTag(std::int32_t tag) override { return message_.Has(CheckedTag(tag)); }

  void MakeAnswer() override {
    Changed();
    MakeAnswerOf(message_);
  }

  Message& message() { return message_; }
  void Changed() { encoded_valid_ = false; }

  Q7SDK_RESERVED_BODY(05)
  Q7SDK_RESERVED_BODY(07)
  Q7SDK_RESERVED_BODY(08)
  Q7SDK_RESERVED_BODY(09)
  Q7SDK_RESERVED_BODY(10)
  Q7SDK_RESERVED_BODY(11)
  Q7SDK_RESERVED_BODY(12)
  Q7SDK_RESERVED_BODY(13)

 private:
  Message message_;
  std::string encoded_;
  bool encoded_valid_ = false;
};

class TagItemObject final : public ComObject<kestrel::ITagItem> {
 public:
  TagItemObject(MessageObject* owner, std::uint16_t tag) : owner_(owner), tag_(tag) {
    owner_->AddRef();
  }

  std::int32_t TagNo() override { return tag_; }

  std::int32_t AsInteger(std::int32_t index) override {
    CheckIndex(index);
    return owner_->message().Integer(tag_);
  }

  const void* RawBytes(std::int32_t* length, std::int32_t index) override {
    if (length == nullptr) throw std::runtime_error("RawBytes: no length");
    CheckIndex(index);
    const std::string& bytes = owner_->message().Bytes(tag_);
    *length = static_cast<std::int32_t>(bytes.size());
    return bytes.data();
  }

  void SetInteger(std::int32_t value, std::int32_t index) override {
    CheckIndex(index);
    owner_->Changed();
    owner_->message().SetInteger(tag_, value);
  }

  void SetRawBytes(const void* data, std::int32_t length) override {
    const std::size_t size = CheckedLength(data, length, "SetRawBytes");
    owner_->Changed();
    owner_->message().SetBytes(tag_, std::string(static_cast<const char*>(data), size));
  }

  Q7SDK_RESERVED_BODY(03)
  Q7SDK_RESERVED_BODY(04)
  Q7SDK_RESERVED_BODY(07)
  Q7SDK_RESERVED_BODY(08)
  Q7SDK_RESERVED_BODY(09)

 private:
  ~TagItemObject() override { owner_->Release(); }

  void CheckIndex(std::int32_t index) const {
    if (index != 0) {
      throw std::runtime_error("tag " + std::to_string(tag_) + ": index " + std::to_string(index) +
                               " out of range (a tag holds one value)");
    }
  }

  MessageObject* owner_;
  std::uint16_t tag_;
};

kestrel::ITagItem* MessageObject::Item(std::int32_t tag) {
  return new TagItemObject(this, CheckedTag(tag));
}

}  // namespace

kestrel::IESBMessage* CreateMessage(std::int32_t kind) {
  if (kind != 0) {
    throw std::runtime_error("NewESBMessage: unknown message kind " + std::to_string(kind));
  }
  return new MessageObject();
}

}  // namespace q7sdk
