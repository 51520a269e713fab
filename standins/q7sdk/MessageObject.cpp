// IESBMessage and ITagItem over Message. A tag item keeps its message alive
// and reads and writes the message's tag directly.
#include <new>
#include <string>

#include "ComObject.h"
#include "Message.h"
#include "Objects.h"

namespace q7sdk {
namespace {

// Tags are 1 to 0xFFFF; 0 stands for no tag.
std::uint16_t ValidTag(std::int32_t tag) {
  return tag < 1 || tag > 0xFFFF ? 0 : static_cast<std::uint16_t>(tag);
}

bool ValidBytes(const void* data, std::int32_t length) {
  return length >= 0 && (data != nullptr || length == 0);
}

class MessageObject final : public ComObject<kestrel::IESBMessage> {
 public:
  // No object for a tag out of range.
  kestrel::ITagItem* KESTREL_Q7_CALL Item(std::int32_t tag) noexcept override;

  // Bytes that are no message leave the message empty.
  void KESTREL_Q7_CALL LoadBytes(const void* data, std::int32_t length) noexcept override {
    Changed();
    // A failed load leaves nothing of an earlier message behind.
    if (!ValidBytes(data, length)) {
      message_.Clear();
      return;
    }
    try {
      DecodeMessageInto(
          std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(length)),
          message_);
    } catch (const std::exception&) {
      message_.Clear();
    }
  }

  // No data (and length 0) when there is nowhere to put the length.
  const void* KESTREL_Q7_CALL SaveBytes(std::int32_t* length) noexcept override {
    if (length == nullptr) return nullptr;
    *length = 0;
    if (!encoded_valid_) {
      EncodeMessageInto(message_, encoded_);
      encoded_valid_ = true;
    }
    *length = static_cast<std::int32_t>(encoded_.size());
    return encoded_.data();
  }

  void KESTREL_Q7_CALL Clear() noexcept override {
    Changed();
    message_.Clear();
  }

  bool KESTREL_Q7_CALL HasTag(std::int32_t tag) noexcept override {
    const std::uint16_t valid = ValidTag(tag);
    return valid != 0 && message_.Has(valid);
  }

  // A message that is no request stays as it is.
  void KESTREL_Q7_CALL MakeAnswer() noexcept override {
    if (message_.Kind() != MessageKind::kRequest) return;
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

// A tag that is not set, or not of the kind asked, reads as 0 or no data;
// index 0 is the only one (a tag holds one value).
class TagItemObject final : public ComObject<kestrel::ITagItem> {
 public:
  TagItemObject(MessageObject* owner, std::uint16_t tag) : owner_(owner), tag_(tag) {
    owner_->AddRef();
  }

  std::int32_t KESTREL_Q7_CALL TagNo() noexcept override { return tag_; }

  std::int32_t KESTREL_Q7_CALL AsInteger(std::int32_t index) noexcept override {
    const Message::Value* value = owner_->message().Find(tag_);
    return index == 0 && value != nullptr && value->is_integer ? value->integer : 0;
  }

  const void* KESTREL_Q7_CALL RawBytes(std::int32_t* length, std::int32_t index) noexcept override {
    if (length == nullptr) return nullptr;
    *length = 0;
    const Message::Value* value = owner_->message().Find(tag_);
    if (index != 0 || value == nullptr || value->is_integer) return nullptr;
    *length = static_cast<std::int32_t>(value->bytes.size());
    return value->bytes.data();
  }

  void KESTREL_Q7_CALL SetInteger(std::int32_t value, std::int32_t index) noexcept override {
    if (index != 0) return;
    owner_->Changed();
    owner_->message().SetInteger(tag_, value);
  }

  void KESTREL_Q7_CALL SetRawBytes(const void* data, std::int32_t length) noexcept override {
    if (!ValidBytes(data, length)) return;
    owner_->Changed();
    owner_->message().SetBytes(
        tag_, std::string(static_cast<const char*>(data), static_cast<std::size_t>(length)));
  }

  Q7SDK_RESERVED_BODY(03)
  Q7SDK_RESERVED_BODY(04)
  Q7SDK_RESERVED_BODY(07)
  Q7SDK_RESERVED_BODY(08)
  Q7SDK_RESERVED_BODY(09)

 private:
  ~TagItemObject() override { owner_->Release(); }

  MessageObject* owner_;
  std::uint16_t tag_;
};

kestrel::ITagItem* MessageObject::Item(std::int32_t tag) noexcept {
  const std::uint16_t valid = ValidTag(tag);
  return valid == 0 ? nullptr : new (std::nothrow) TagItemObject(this, valid);
}

}  // namespace

kestrel::IESBMessage* CreateMessage(std::int32_t kind) noexcept {
  return kind == 0 ? new (std::nothrow) MessageObject() : nullptr;
}

}  // namespace q7sdk
