// Opens arbitrary bytes as a DBF file and reads every record and field, then
// appends and rewrites a record: no crash, no read outside a buffer, and no
// failure but the engine's own DbfError.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dbf/DbfFileCheck.h"
#include "dbf/ZtDBF.h"
#include "platform/File.h"
#include "support/TempDir.h"

namespace {

constexpr std::int32_t kMaxRecordsRead = 64;
constexpr std::int32_t kMaxCountForWrites = 1000;

void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  kestrel::platform::File file =
      kestrel::platform::File::Open(path, kestrel::platform::FileMode::kOpenOrCreate);
  // Written over and then cut to size: a cut to zero makes the file system
  // flush the file when it is closed, which would cost more than the run.
  if (size > 0) file.WriteAt(0, data, size);
  file.Truncate(static_cast<std::int64_t>(size));
}

void ReadCurrentRecord(kestrel::TZtDBF& dbf) {
  for (int i = 0; i < dbf.Fields().Count(); ++i) {
    kestrel::TField& field = dbf.Fields().Items(i);
    field.AsString();
    field.AsInteger();
    dbf.FieldByName(field.Name());
  }
}

// False when the engine refused.
template <class Action>
bool Tolerate(Action action) {
  try {
    action();
    return true;
  } catch (const kestrel::DbfError&) {
    // The engine's own refusal of a bad file is the expected outcome.
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kestrel::test::TempDir dir;
  const std::string path = dir.File("input.dbf");
  WriteInput(path, data, size);
  kestrel::CheckDbfFile(path);

  kestrel::TZtDBF dbf;
  dbf.SetFileName(path);
  // One retry still takes the path that reads a short record again and puts
  // the previous record back; fifty of them only repeat it.
  dbf.SetReadRetryCount(1);
  dbf.SetReadRetryPause(0);
  try {
    dbf.Open();
  } catch (const kestrel::DbfError&) {
    return 0;
  }
  const std::int32_t count = dbf.RecordCount();
  const std::int32_t last = count < kMaxRecordsRead ? count : kMaxRecordsRead;
  // The file does not change while it is read, so once a record reads short
  // every later one does too: after the first refusal only the position past
  // the count is left to try.
  for (std::int32_t n = 0; n <= last; ++n) {
    const bool read = Tolerate([&] {
      dbf.Go(n);
      ReadCurrentRecord(dbf);
    });
    if (!read) break;
  }
  Tolerate([&] {
    dbf.Go(last + 1);
    ReadCurrentRecord(dbf);
  });
  Tolerate([&] {
    dbf.First();
    dbf.Next();
    dbf.Prior();
    dbf.Refresh();
    ReadCurrentRecord(dbf);
  });
  Tolerate([&] { dbf.FieldByName("BYZD"); });

  if (count > kMaxCountForWrites) return 0;  // keep the appended file small
  Tolerate([&] {
    dbf.Append();
    for (int i = 0; i < dbf.Fields().Count(); ++i) {
      kestrel::TField& field = dbf.Fields().Items(i);
      switch (i % 3) {
        case 0:
          field.SetAsString("12.5");
          break;
        case 1:
          field.SetAsFloat(-1234.5678);
          break;
        default:
          field.SetAsInteger(-42);
          break;
      }
    }
    dbf.Post();
    ReadCurrentRecord(dbf);
  });
  Tolerate([&] {
    dbf.Go(1);
    dbf.Edit();
    dbf.Post();
  });
  return 0;
}
