// IR4UnPacker over a decoded copy of the packet bytes.
#include <string>

#include "ComObject.h"
#include "Objects.h"
#include "Packet.h"

namespace q7sdk {
namespace {

// A field read without a current row, of a column the packet does not have,
// or whose value is not a number of the kind asked, reads as the empty text
// or 0.
class UnPackerObject final : public ComObject<kestrel::IR4UnPacker> {
 public:
  UnPackerObject(std::string bytes, Packet packet)
      : bytes_(std::move(bytes)), packet_(std::move(packet)) {}

  std::int32_t KESTREL_Q7_CALL RowCount() noexcept override {
    return static_cast<std::int32_t>(packet_.rows.size());
  }
  std::int32_t KESTREL_Q7_CALL ColumnCount() noexcept override {
    return static_cast<std::int32_t>(packet_.columns.size());
  }
  // The empty text for a column out of range.
  const char* KESTREL_Q7_CALL ColumnName(std::int32_t column) noexcept override {
    if (column < 0 || static_cast<std::size_t>(column) >= packet_.columns.size()) return "";
    return packet_.columns[static_cast<std::size_t>(column)].name.c_str();
  }

  const char* KESTREL_Q7_CALL FieldText(const char* name) noexcept override {
    const std::string* v = Field(name);
    return v ? v->c_str() : "";
  }
  double KESTREL_Q7_CALL FieldFloat(const char* name) noexcept override {
    const std::string* v = Field(name);
    return v ? ParseFloat(*v).value_or(0.0) : 0.0;
  }
  std::int32_t KESTREL_Q7_CALL FieldInteger(const char* name) noexcept override {
    const std::string* v = Field(name);
    return v ? ParseInteger(*v).value_or(0) : 0;
  }

  void KESTREL_Q7_CALL NextRow() noexcept override {
    if (row_ < packet_.rows.size()) ++row_;
  }
  bool KESTREL_Q7_CALL AtEnd() noexcept override { return row_ >= packet_.rows.size(); }

  const void* KESTREL_Q7_CALL PackedData() noexcept override { return bytes_.data(); }
  std::int32_t KESTREL_Q7_CALL PackedLength() noexcept override {
    return static_cast<std::int32_t>(bytes_.size());
  }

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
  // The current row's value of that column, or nullptr.
  const std::string* Field(const char* name) const {
    if (name == nullptr || row_ >= packet_.rows.size()) return nullptr;
    const int column = packet_.ColumnIndex(name);
    return column < 0 ? nullptr : &packet_.rows[row_][static_cast<std::size_t>(column)];
  }

  std::string bytes_;
  Packet packet_;
  std::size_t row_ = 0;
};

}  // namespace

kestrel::IR4UnPacker* CreateUnPacker(const void* data, std::int32_t length) noexcept {
  if (length < 0 || (data == nullptr && length > 0)) return nullptr;
  try {
    std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(length));
    Packet packet = DecodePacket(bytes);
    return new UnPackerObject(std::move(bytes), std::move(packet));
  } catch (const std::exception&) {
    return nullptr;  // not a packet
  }
}

}  // namespace q7sdk
