// IR4Packer: columns are declared first, then values fill the rows in order;
// FinishPack encodes the packet, which stays until ReleaseData or StartPack.
#include <charconv>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "ComObject.h"
#include "Objects.h"
#include "Packet.h"

namespace q7sdk {
namespace {

// A value or column it cannot take spoils the packet: FinishPack then gives
// no data, so that the failure shows instead of values in the wrong columns.
// StartPack begins a new packet.
class PackerObject final : public ComObject<kestrel::IR4Packer> {
 public:
  // Room taken at the first name and the first value: an answer's few dozen
  // columns then grow their text without an allocation for each doubling.
  static constexpr std::size_t kNamesRoom = 512;
  static constexpr std::size_t kValuesRoom = 1024;

  void KESTREL_Q7_CALL StartPack() noexcept override {
    types_.clear();
    names_.clear();
    values_.clear();
    value_count_ = 0;
    finished_ = false;
    spoiled_ = false;
    data_.clear();
    has_data_ = false;
  }

  // A column needs a name and a letter for its type, and comes before any value.
  void KESTREL_Q7_CALL DeclareField(const char* name, char type, std::int32_t,
                                    std::int32_t) noexcept override {
    const bool letter = (type >= 'A' && type <= 'Z') || (type >= 'a' && type <= 'z');
    if (finished_ || name == nullptr || *name == '\0' || value_count_ != 0 || !letter) {
      spoiled_ = true;
      return;
    }
    try {
      if (names_.empty()) names_.reserve(kNamesRoom);
      types_.push_back(type);
      names_.push_back('\0');
      names_ += name;
    } catch (const std::bad_alloc&) {
      spoiled_ = true;
    }
  }

  void KESTREL_Q7_CALL PutText(const char* text) noexcept override { Put(text ? text : ""); }
  void KESTREL_Q7_CALL PutInteger(std::int32_t value) noexcept override {
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    Put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  void KESTREL_Q7_CALL PutFloat(double value) noexcept override {
    try {
      Put(FormatFloat(value));
    } catch (const std::bad_alloc&) {
      spoiled_ = true;
    }
  }

  // No data when the last row is short or the packet was spoiled. The bytes
  // are those EncodePacket gives for the declared columns and the values.
  void KESTREL_Q7_CALL FinishPack() noexcept override {
    const std::size_t columns = types_.size();
    finished_ = true;
    has_data_ = false;
    data_.clear();
    if (spoiled_ || (columns != 0 && value_count_ % columns != 0)) return;
    try {
      const std::size_t rows = columns == 0 ? 0 : value_count_ / columns;
      data_.reserve(kPacketHeaderPrefix.size() + types_.size() + 12 + names_.size() +
                    values_.size());
      data_ += kPacketHeaderPrefix;
      data_ += types_;
      data_.push_back('\0');
      char digits[24];
      const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, rows);
      data_.append(digits, static_cast<std::size_t>(end - digits));
      data_ += names_;
      data_ += values_;
      data_.push_back('\0');
      has_data_ = true;
    } catch (const std::bad_alloc&) {
      data_.clear();
    }
  }

  const void* KESTREL_Q7_CALL PackedData() noexcept override {
    return has_data_ ? data_.data() : nullptr;
  }
  std::int32_t KESTREL_Q7_CALL PackedLength() noexcept override {
    return has_data_ ? static_cast<std::int32_t>(data_.size()) : 0;
  }

  void KESTREL_Q7_CALL ReleaseData(const void* data) noexcept override {
    if (has_data_ && data == data_.data()) {
      has_data_ = false;
      std::string().swap(data_);
    }
  }

  Q7SDK_RESERVED_BODY(00)
  Q7SDK_RESERVED_BODY(02)
  Q7SDK_RESERVED_BODY(07)
  Q7SDK_RESERVED_BODY(08)
  Q7SDK_RESERVED_BODY(12)
  Q7SDK_RESERVED_BODY(13)
  Q7SDK_RESERVED_BODY(14)
  Q7SDK_RESERVED_BODY(15)
  Q7SDK_RESERVED_BODY(17)
  Q7SDK_RESERVED_BODY(18)
  Q7SDK_RESERVED_BODY(19)
  Q7SDK_RESERVED_BODY(20)
  Q7SDK_RESERVED_BODY(21)
  Q7SDK_RESERVED_BODY(22)

 private:
  // A value needs a column and an open packet.
  void Put(std::string_view value) noexcept {
    if (finished_ || types_.empty()) {
      spoiled_ = true;
      return;
    }
    try {
      if (values_.empty()) values_.reserve(kValuesRoom);
      values_.push_back('\0');
      values_ += value;
      ++value_count_;
    } catch (const std::bad_alloc&) {
      spoiled_ = true;
    }
  }

  // The packet as it grows, in the encoding's own layout: a type letter per
  // column, then each name and each value behind a NUL.
  std::string types_;
  std::string names_;
  std::string values_;
  std::size_t value_count_ = 0;
  bool finished_ = false;
  bool spoiled_ = false;
  std::string data_;
  bool has_data_ = false;
};

}  // namespace

kestrel::IR4Packer* CreatePacker(std::int32_t version) noexcept {
  return version == 1 ? new (std::nothrow) PackerObject() : nullptr;
}

}  // namespace q7sdk
