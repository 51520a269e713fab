// Column accessors of an open DBF file: TField reads and writes one column of
// the owning TZtDBF's current-record buffer with the fixed text encoding the
// batch-order client expects; TFieldList owns the fields of one TZtDBF.
//
// Thread safety: fields belong to the thread that owns their TZtDBF.
// A field stays valid until its file object is re-opened or destroyed; after
// Close every value access raises "文件尚未打开".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// One column as the engine uses it; the displacement is recomputed from the
// lengths, never taken from the file.
struct TFieldDescriptor {
  std::string name;  // up to the first zero byte of the 11-byte name
  char type = 0;     // the type letter as stored
  std::uint32_t displacement = 0;
  std::uint8_t length = 0;
  std::uint8_t decimals = 0;
};

class TField {
 public:
  // `record_buffer` is the owner's buffer pointer (null while closed).
  TField(const std::unique_ptr<char[]>& record_buffer, const TFieldDescriptor& descriptor);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& Name() const { return descriptor_.name; }
  char Type() const { return descriptor_.type; }
  int Length() const { return descriptor_.length; }
  int Decimals() const { return descriptor_.decimals; }
  std::uint32_t Displacement() const { return descriptor_.displacement; }

  // The stored bytes up to the first zero byte, trailing spaces removed
  // (leading spaces stay).
  std::string AsString() const;
  // The same text as a view of the record buffer, for a reader that copies
  // it into storage of its own: valid until the buffer changes (a move to
  // another record, a read, the close).
  std::string_view AsStringView() const { return Text(); }
  // Right-aligned in N and F fields, left-aligned otherwise, padded with
  // spaces; longer text is cut to the field length.
  void SetAsString(std::string_view text);
  // The text as a decimal integer, else as a number truncated toward zero
  // (after adding 1e-8), else 0; clamped to the 32-bit range.
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t value);
  // Fixed-point with the field's decimal count, padded to the field length;
  // the decimal separator is always a point.
  void SetAsFloat(double value);

 private:
  char* Bytes() const;
  // What AsString returns, as a view of the record buffer.
  std::string_view Text() const;
  // Cuts `text` to the field length or pads it with spaces on the left
  // (right-aligned) or on the right.
  void Store(std::string_view text, bool right_aligned);

  const std::unique_ptr<char[]>& record_buffer_;
  const TFieldDescriptor& descriptor_;
};

// What a field holding `bytes` (its whole width) reads as: the text of
// AsString as a view of the bytes, and the number of AsInteger.
std::string_view StoredFieldText(const char* bytes, std::size_t width);
std::int32_t FieldTextAsInteger(std::string_view text);
// The text as a whole decimal number (spaces around it, a sign), or nothing
// for any other text: blank, "1e3", "12.5", "abc".
std::optional<std::int32_t> FieldTextAsWholeDecimal(std::string_view text);

class TFieldList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // REQUIRES: 0 <= index < Count().
  TField& Items(int index) const { return *items_[static_cast<std::size_t>(index)]; }
  void Add(std::unique_ptr<TField> field) { items_.push_back(std::move(field)); }
  // Frees every field.
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TField>> items_;
};

}  // namespace kestrel
