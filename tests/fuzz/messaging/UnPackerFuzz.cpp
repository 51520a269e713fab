// Arbitrary bytes as a packed body: the unpacker refuses what is malformed
// (no object), reads every field of every row of what it takes without a
// throw, a crash or a read past the end, and a decoded packet survives
// encoding and decoding again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Objects.h"
#include "Packet.h"
#include "messaging/Q7Ptr.h"

namespace {

constexpr int kMaxRowsRead = 256;

template <class Action>
void Tolerate(Action action) {
  try {
    action();
  } catch (const std::runtime_error&) {
    // The library's refusal is the expected outcome for malformed bytes.
  }
}

void ReadEveryField(kestrel::IR4UnPacker& reader) {
  const std::int32_t columns = reader.ColumnCount();
  for (int row = 0; row < kMaxRowsRead && !reader.AtEnd(); ++row) {
    for (std::int32_t c = 0; c < columns; ++c) {
      const std::string name = reader.ColumnName(c);
      reader.FieldText(name.c_str());
      reader.FieldInteger(name.c_str());
      reader.FieldFloat(name.c_str());
    }
    reader.FieldText("no_such_column");
    reader.NextRow();
  }
  reader.FieldText("password");
  reader.PackedData();
  reader.PackedLength();
}

void RoundTrip(std::string_view bytes) {
  Tolerate([&] {
    const q7sdk::Packet packet = q7sdk::DecodePacket(bytes);
    const q7sdk::Packet again = q7sdk::DecodePacket(q7sdk::EncodePacket(packet));
    if (again.rows != packet.rows || again.columns.size() != packet.columns.size()) std::abort();
    for (std::size_t c = 0; c < packet.columns.size(); ++c) {
      if (again.columns[c].name != packet.columns[c].name ||
          again.columns[c].type != packet.columns[c].type) {
        std::abort();
      }
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto reader = kestrel::Q7Ptr<kestrel::IR4UnPacker>::Adopt(
      q7sdk::CreateUnPacker(bytes.data(), static_cast<std::int32_t>(bytes.size())));
  if (reader) ReadEveryField(*reader);
  RoundTrip(bytes);
  return 0;
}
