// IR4Packer: columns are declared first, then values fill the rows in order;
// FinishPack encodes the packet, which stays until ReleaseData or StartPack.
#include <new>
#include <string>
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
  void KESTREL_Q7_CALL StartPack() noexcept override {
    packet_ = Packet{};
    values_.clear();
    finished_ = false;
    spoiled_ = false;
    data_.clear();
    has_data_ = false;
  }

  // A column needs a name and a letter for its type, and comes before any value.
  void KESTREL_Q7_CALL DeclareField(const char* name, char type, std::int32_t,
                                    std::int32_t) noexcept override {
    const bool letter = (type >= 'A' && type <= 'Z') || (type >= 'a' && type <= 'z');
    if (finished_ || name == nullptr || *name == '\0' || !values_.empty() || !letter) {
      spoiled_ = true;
      return;
    }
    packet_.columns.push_back(Column{name, type});
  }

  void KESTREL_Q7_CALL PutText(const char* text) noexcept override { Put(text ? text : ""); }
  void KESTREL_Q7_CALL PutInteger(std::int32_t value) noexcept override {
    Put(std::to_string(value));
  }
  void KESTREL_Q7_CALL PutFloat(double value) noexcept override { Put(FormatFloat(value)); }

  // No data when the last row is short or the packet was spoiled.
  void KESTREL_Q7_CALL FinishPack() noexcept override {
    const std::size_t columns = packet_.columns.size();
    finished_ = true;
    has_data_ = false;
    data_.clear();
    if (spoiled_ || (columns != 0 && values_.size() % columns != 0)) return;
    packet_.rows.clear();
    for (std::size_t i = 0; columns != 0 && i < values_.size(); i += columns) {
      packet_.rows.emplace_back(values_.begin() + static_cast<std::ptrdiff_t>(i),
                                values_.begin() + static_cast<std::ptrdiff_t>(i + columns));
    }
    data_ = EncodePacket(packet_);
    has_data_ = true;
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
  void Put(std::string value) {
    if (finished_ || packet_.columns.empty()) {
      spoiled_ = true;
      return;
    }
    values_.push_back(std::move(value));
  }

  Packet packet_;
  std::vector<std::string> values_;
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
