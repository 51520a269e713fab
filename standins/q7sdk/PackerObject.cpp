// IR4Packer: columns are declared first, then values fill the rows in order;
// FinishPack encodes the packet, which stays until ReleaseData or StartPack.
#include <stdexcept>
#include <string>
#include <vector>

#include "ComObject.h"
#include "Objects.h"
#include "Packet.h"

namespace q7sdk {
namespace {

class PackerObject final : public ComObject<kestrel::IR4Packer> {
 public:
  void StartPack() override {
    packet_ = Packet{};
    values_.clear();
    finished_ = false;
    data_.clear();
    has_data_ = false;
  }

  void DeclareField(const char* name, char type, std::int32_t, std::int32_t) override {
    CheckOpen();
    if (name == nullptr || *name == '\0') throw std::runtime_error("DeclareField: no name");
    if (!values_.empty()) throw std::runtime_error("DeclareField: values have already been put");
    if (!((type >= 'A' && type <= 'Z') || (type >= 'a' && type <= 'z'))) {
      throw std::runtime_error(std::string("DeclareField: type of '") + name +
                               "' must be a letter");
    }
    packet_.columns.push_back(Column{name, type});
  }

  void PutText(const char* text) override { Put(text ? text : ""); }
  void PutInteger(std::int32_t value) override { Put(std::to_string(value)); }
  void PutFloat(double value) override { Put(FormatFloat(value)); }

  void FinishPack() override {
    const std::size_t columns = packet_.columns.size();
    if (columns != 0 && values_.size() % columns != 0) {
      throw std::runtime_error("FinishPack: row " + std::to_string(values_.size() / columns + 1) +
                               " has " + std::to_string(values_.size() % columns) + " of " +
                               std::to_string(columns) + " values");
    }
    packet_.rows.clear();
    for (std::size_t i = 0; columns != 0 && i < values_.size(); i += columns) {
      packet_.rows.emplace_back(values_.begin() + static_cast<std::ptrdiff_t>(i),
                                values_.begin() + static_cast<std::ptrdiff_t>(i + columns));
    }
    data_ = EncodePacket(packet_);
    has_data_ = true;
    finished_ = true;
  }

  const void* PackedData() override { return has_data_ ? data_.data() : nullptr; }
  std::int32_t PackedLength() override {
    return has_data_ ? static_cast<std::int32_t>(data_.size()) : 0;
  }

  void ReleaseData(const void* data) override {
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
  void CheckOpen() const {
    if (finished_) throw std::runtime_error("packet is finished; StartPack begins a new one");
  }

  void Put(std::string value) {
    CheckOpen();
    if (packet_.columns.empty()) throw std::runtime_error("packet: a value before any field");
    values_.push_back(std::move(value));
  }

  Packet packet_;
  std::vector<std::string> values_;
  bool finished_ = false;
  std::string data_;
  bool has_data_ = false;
};

}  // namespace

kestrel::IR4Packer* CreatePacker(std::int32_t version) {
  if (version != 1) {
    throw std::runtime_error("NewPacker: unknown packet version " + std::to_string(version));
  }
  return new PackerObject();
}

}  // namespace q7sdk
