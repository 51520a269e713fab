// IR4UnPacker over a decoded copy of the packet bytes.
#include <stdexcept>
#include <string>

#include "ComObject.h"
#include "Objects.h"
#include "Packet.h"

namespace q7sdk {
namespace {

class UnPackerObject final : public ComObject<kestrel::IR4UnPacker> {
 public:
  explicit UnPackerObject(std::string bytes)
      : bytes_(std::move(bytes)), packet_(DecodePacket(bytes_)) {}

  std::int32_t RowCount() override { return static_cast<std::int32_t>(packet_.rows.size()); }
  std::int32_t ColumnCount() override { return static_cast<std::int32_t>(packet_.columns.size()); }
  const char* ColumnName(std::int32_t column) override {
    if (column < 0 || static_cast<std::size_t>(column) >= packet_.columns.size()) {
      throw std::runtime_error("ColumnName: no column " + std::to_string(column));
    }
    return packet_.columns[static_cast<std::size_t>(column)].name.c_str();
  }

  const char* FieldText(const char* name) override {
    const std::string* v = Field(name);
    return v ? v->c_str() : "";
  }
  double FieldFloat(const char* name) override {
    const std::string* v = Field(name);
    return v ? ParseFloat(*v, name) : 0.0;
  }
  std::int32_t FieldInteger(const char* name) override {
    const std::string* v = Field(name);
    return v ? ParseInteger(*v, name) : 0;
  }

  void NextRow() override {
    if (row_ < packet_.rows.size()) ++row_;
  }
  bool AtEnd() override { return row_ >= packet_.rows.size(); }

  const void* PackedData() override { return bytes_.data(); }
  std::int32_t PackedLength() override { return static_cast<std::int32_t>(bytes_.size()); }

  Q7SDK_RESERVED_BODY(03)
  Q7SDK_RESERVED_BODY(04)
  Q7SDK_RESERVED_BODY(05)
  Q7SDK_RESERVED_BODY(06)
  Q7SDK_RESERVED_BODY(08)
  Q7SDK_RESERVED_BODY(09)
  Q7SDK_RESERVED_BODY(10)
  Q7SDK_RESERVED_BODY(12)
  Q7SDK_RESERVED_BODY(14)
  Q7SDK_RESERVED_BODY(15)
  Q7SDK_RESERVED_BODY(16)
  Q7SDK_RESERVED_BODY(19)
  Q7SDK_RESERVED_BODY(20)
  Q7SDK_RESERVED_BODY(21)
  Q7SDK_RESERVED_BODY(22)
  Q7SDK_RESERVED_BODY(23)
  Q7SDK_RESERVED_BODY(24)
  Q7SDK_RESERVED_BODY(25)

 private:
  // The current row's value of that column; nullptr when there is no such column.
  const std::string* Field(const char* name) const {
    if (name == nullptr) throw std::runtime_error("unpacker: no field name");
    if (row_ >= packet_.rows.size()) {
      throw std::runtime_error(std::string("unpacker: no current row to read '") + name + "' from");
    }
    const int column = packet_.ColumnIndex(name);
    return column < 0 ? nullptr : &packet_.rows[row_][static_cast<std::size_t>(column)];
  }

  std::string bytes_;
  Packet packet_;
  std::size_t row_ = 0;
};

}  // namespace

kestrel::IR4UnPacker* CreateUnPacker(const void* data, std::int32_t length) {
  if (length < 0 || (data == nullptr && length > 0)) {
    throw std::runtime_error("NewUnPacker: bad data or length");
  }
  return new UnPackerObject(
      std::string(static_cast<const char*>(data), static_cast<std::size_t>(length)));
}

}  // namespace q7sdk
