// The DBF engine side by side with shapelib on the request layout: appends
// (ours with the cross-process locks and the per-append header write, as the
// task does them; shapelib writes its header only at close), reads of a record
// with every field read as text, and processed marks against the bare system
// calls of a mark (lock, write the record, unlock).
#include <benchmark/benchmark.h>
#include <shapefil.h>

#include <string>
#include <vector>

#include "common/U_WriteLog.h"
#include "dbf/DataDefineUnit.h"
#include "forward/ProcessedMarks.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kestrel {
namespace {

constexpr int kRecordsPerFile = 20000;  // a new file after that many appends
// Reads and marks cycle through these records, numbered 1 to 1000 by TZtDBF and 0 to 999 by
// shapelib.
constexpr int kReadRecords = 1000;

// The ~17 columns a request mapping fills, with their values.
struct Filled {
  const char* name;
  // Selects which one of the three value members is written; any other letter would leave the
  // column unset without an error.
  char kind;  // 's' text, 'i' integer, 'f' float
  const char* text;
  int integer;
  double number;
};
// Row order matters to ShapelibFile, whose filled_index runs parallel to this table. Trailing
// members left out of a row are zero.
const Filled kFilled[] = {
    {"CXLX", 's', "4"},
    {"YYBDM", 's', "3101"},
    {"ZJZH", 's', "310100012345"},
    {"ZJZHMM", 's', "k3J9xQ2mZ8"},
    {"WTFX", 's', "1"},
    {"ZQDM", 's', "600000"},
    {"JYSC", 's', "1"},
    {"GDDM", 's', "A123456789"},
    {"WTJG", 'f', "", 0, 12.345},
    {"WTJGLX", 's', "0"},
    {"TCLX", 's', "1"},
    {"KSRQ", 'i', "", 20240101},
    {"JSRQ", 'i', "", 20240131},
    {"QQHS", 'i', "", 50},
    {"WBZDYXH", 'i', "", 123456},
    {"IP", 's', "192.168.10.21"},
    {"MAC", 's', "00-1A-2B-3C-4D-5E"},
};

// Needs a record opened by Append and not yet posted. Each column is looked up by name on every
// call, so that cost is part of the measured append.
void FillRecord(TZtDBF& dbf) {
  for (const Filled& f : kFilled) {
    TField& field = dbf.FieldByName(f.name);
    if (f.kind == 's') field.SetAsString(f.text);
    if (f.kind == 'i') field.SetAsInteger(f.integer);
    if (f.kind == 'f') field.SetAsFloat(f.number);
  }
}

// Returns the same path for the same directory each time. The old file is removed first so that
// EnsureRequestFile starts without earlier records.
std::string FreshRequestFile(const test::TempDir& dir) {
  const std::string path = dir.File("RZRQ_CX1.dbf");
  platform::RemoveFile(path);
  EnsureRequestFile(path);
  return path;
}

void BM_Append_ZtDBF(benchmark::State& state) {
  test::TempDir dir;
  TZtDBF dbf;
  OpenExchangeFile(dbf, FreshRequestFile(dir));
  int in_file = 0;
  for (auto _ : state) {
    // The swap comes before the append that would be number 20001, with the clock stopped, so
    // closing and creating files is not counted.
    if (in_file == kRecordsPerFile) {
      state.PauseTiming();
      dbf.Close();
      OpenExchangeFile(dbf, FreshRequestFile(dir));
      in_file = 0;
      state.ResumeTiming();
    }
    dbf.Append();
    FillRecord(dbf);
    dbf.Post();
    ++in_file;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Append_ZtDBF);

// Shapelib with the same layout; field indices are resolved once, its idiom.
struct ShapelibFile {
  DBFHandle handle = nullptr;
  std::vector<int> filled_index;

  // Items 1 to 4 of a layout line are name, type, width and decimals, and only the first character
  // of the type is used. An empty fourth item becomes 0 here because std::stoi throws on an empty
  // string. A handle still open would be overwritten, so Close comes first when a file is
  // replaced.
  void Create(const std::string& path) {
    platform::RemoveFile(path);
    handle = DBFCreate(path.c_str());
    for (const std::string& line : RequestFileLayout()) {
      DBFAddNativeFieldType(
          handle, GetDelimitedItem(line, '|', 1).c_str(), GetDelimitedItem(line, '|', 2)[0],
          std::stoi(GetDelimitedItem(line, '|', 3)),
          GetDelimitedItem(line, '|', 4).empty() ? 0 : std::stoi(GetDelimitedItem(line, '|', 4)));
    }
    // Create runs again on the same object at every file change; clearing keeps one index per row
    // of kFilled.
    filled_index.clear();
    for (const Filled& f : kFilled) filled_index.push_back(DBFGetFieldIndex(handle, f.name));
  }
  // Resetting the handle makes a second call harmless.
  void Close() {
    if (handle != nullptr) DBFClose(handle);
    handle = nullptr;
  }
  // Record numbers start at 0, and writing to the number just past the last record adds a new one.
  void Write(int record) {
    for (std::size_t i = 0; i < std::size(kFilled); ++i) {
      const Filled& f = kFilled[i];
      if (f.kind == 's') DBFWriteStringAttribute(handle, record, filled_index[i], f.text);
      if (f.kind == 'i') DBFWriteIntegerAttribute(handle, record, filled_index[i], f.integer);
      if (f.kind == 'f') DBFWriteDoubleAttribute(handle, record, filled_index[i], f.number);
    }
  }
};

void BM_Append_Shapelib(benchmark::State& state) {
  test::TempDir dir;
  const std::string path = dir.File("shapelib.dbf");
  ShapelibFile file;
  file.Create(path);
  int in_file = 0;
  for (auto _ : state) {
    if (in_file == kRecordsPerFile) {
      state.PauseTiming();
      file.Close();
      file.Create(path);
      in_file = 0;
      state.ResumeTiming();
    }
    file.Write(in_file++);
  }
  file.Close();  // the header and the last record are written here
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Append_Shapelib);

// Fills the file through the engine under test, so both read benchmarks see the same 1000
// identical records.
std::string FilledRequestFile(const test::TempDir& dir) {
  const std::string path = FreshRequestFile(dir);
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  for (int i = 0; i < kReadRecords; ++i) {
    dbf.Append();
    FillRecord(dbf);
    dbf.Post();
  }
  return path;
}

void BM_ReadAllFields_ZtDBF(benchmark::State& state) {
  test::TempDir dir;
  TZtDBF dbf;
  OpenExchangeFile(dbf, FilledRequestFile(dir));
  int n = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Records count from 1 here: n = 0 reads record 1, n = 999 record 1000, and n = 1000 starts
    // again at 1.
    dbf.Go(n % kReadRecords + 1);
    // Goes through every column of the layout, not just the filled ones; summing the sizes gives
    // each text a use.
    for (int i = 0; i < dbf.Fields().Count(); ++i) bytes += dbf.Fields().Items(i).AsString().size();
    ++n;
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadAllFields_ZtDBF);

void BM_ReadAllFields_Shapelib(benchmark::State& state) {
  test::TempDir dir;
  const std::string path = FilledRequestFile(dir);
  DBFHandle handle = DBFOpen(path.c_str(), "rb");
  const int fields = DBFGetFieldCount(handle);
  int n = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const int record = n % kReadRecords;
    for (int i = 0; i < fields; ++i) {
      // Shapelib hands back a pointer to its own buffer, so the length is taken at once, before
      // the next read reuses it.
      bytes += std::char_traits<char>::length(DBFReadStringAttribute(handle, record, i));
    }
    ++n;
  }
  DBFClose(handle);
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadAllFields_Shapelib);

// state.range(0): 1 marks the record the object is on, 0 another record (the
// object moves there and back).
void BM_MarkProcessed(benchmark::State& state) {
  test::TempDir dir;
  test::TempDir logs;
  TZtWriteLog log("bench", logs.path(), 10);
  TZtDBF dbf;
  OpenExchangeFile(dbf, FilledRequestFile(dir));
  const bool current = state.range(0) == 1;
  dbf.Go(1);
  int n = 0;
  for (auto _ : state) {
    // Record 1 is left out of the second case because the object stands on it: n = 0 gives 2, n =
    // 998 gives 1000, n = 999 gives 2 again.
    const int record = current ? 1 : n % (kReadRecords - 1) + 2;
    // The mark alternates with n. A pass over the other records has 999 steps, an odd number, so
    // each record gets the opposite mark on the next pass.
    const bool marked = MarkProcessed(dbf, record, n % 2 ? kMarkHandled : kMarkUnusable, log);
    benchmark::DoNotOptimize(marked);
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarkProcessed)->Arg(1)->Arg(0)->ArgNames({"current"});

void BM_Mark_BareSystemCalls(benchmark::State& state) {
  test::TempDir dir;
  platform::File file =
      platform::File::Open(FilledRequestFile(dir), platform::FileMode::kOpenExisting);
  std::vector<char> record(1324, ' ');
  int n = 0;
  for (auto _ : state) {
    // Byte position of the record: n = 0 gives 1089, n = 1 gives 2413, n = 999 gives 1323765. The
    // figures are literals, not read from the file, so they have to follow any change of the
    // request layout.
    const std::uint32_t offset = 1089 + static_cast<std::uint32_t>(n % kReadRecords) * 1324;
    // The locked range is the record's own range moved up by 0x40000000, far past the end of the
    // data at 1325089, and the sum still fits in 32 bits.
    file.TryLock(0x40000000u + offset, 1324);
    file.WriteAt(offset, record.data(), record.size());
    file.Unlock(0x40000000u + offset, 1324);
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Mark_BareSystemCalls);

}  // namespace
}  // namespace kestrel

// Supplies main, which runs the benchmarks registered in every source file linked into the
// program.
BENCHMARK_MAIN();
