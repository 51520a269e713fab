/*
 * Builds large day files quickly by letting the DBF code make one record and then copying its
 * bytes. PrefillDayFiles calls Fill once per file with that file's layout and column values. Fill
 * creates the file, takes the record image and the place of the id column from the DBF object,
 * closes it, and writes the records, the end mark and the count through a plain stream. The calls
 * share the first sender id, so record i carries the same id in each file.
 */
#include "Prefill.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <vector>

#include "dbf/DataDefineUnit.h"
#include "dbf/DbfFormat.h"
#include "norv/ReplyLayouts.h"
#include "platform/FileSystem.h"

namespace kestrel::bench {
namespace {

constexpr std::size_t kRecordsPerWrite = 8192;

// Writes `records` copies of one record image, each with its own sender id,
// after the header of the empty file `path` that CreateDBFFile made, and the
// count into the header: one write per some megabytes instead of an append
// each.
void Fill(const std::string& path, const std::vector<std::string>& layout,
          const std::map<std::string, std::string>& values, std::size_t records,
          int first_sender_id) {
  platform::RemoveFile(path);
  if (!CreateDBFFile(path, layout)) throw std::runtime_error("cannot create " + path);
  std::string image;
  std::size_t header_length = 0;
  std::size_t id_at = 0;
  std::size_t id_width = 0;
  {
    TZtDBF dbf;
    OpenExchangeFile(dbf, path);
    dbf.Append();
    for (const auto& [column, value] : values) dbf.FieldByName(column).SetAsString(value);
    // Copied inside this block because the buffer belongs to dbf; the columns must be set by now,
    // all but the id, which each copy gets later.
    image.assign(dbf.RecordBuffer(), dbf.RecordLength());
    header_length = dbf.HeaderLength();
    const TField& id = dbf.FieldByName("WBZDYXH");
    id_at = id.Displacement();
    id_width = static_cast<std::size_t>(id.Length());
  }  // closed without the append
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(header_length));
  std::vector<char> chunk;
  for (std::size_t done = 0; done < records;) {
    // The last batch takes what is left: 20000 records go out as 8192, 8192 and 3616.
    const std::size_t n = std::min(kRecordsPerWrite, records - done);
    chunk.resize(n * image.size());
    for (std::size_t i = 0; i < n; ++i) {
      char* record = chunk.data() + i * image.size();
      std::memcpy(record, image.data(), image.size());
      char digits[16];
      const auto end = std::to_chars(digits, digits + sizeof digits,
                                     first_sender_id + static_cast<long long>(done + i))
                           .ptr;
      const auto length = static_cast<std::size_t>(end - digits);
      // Right-aligns the number: 1000000 in a column 10 wide becomes three spaces and seven
      // digits. It must not have more digits than id_width, or the copy would start before the
      // column.
      std::memset(record + id_at, ' ', id_width);
      std::memcpy(record + id_at + id_width - length, digits, length);
    }
    file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    done += n;
  }
  file.put(static_cast<char>(dbf_format::kEndOfFile));
  const auto count = static_cast<std::uint32_t>(records);
  // DBF keeps the count in bytes 4 to 7, low byte first: 100000 is 0x186A0, stored as A0 86 01 00.
  const char count_bytes[4] = {static_cast<char>(count), static_cast<char>(count >> 8),
                               static_cast<char>(count >> 16), static_cast<char>(count >> 24)};
  file.seekp(4);
  file.write(count_bytes, 4);
  // A failed open, seek or write leaves the stream in a failed state, so this one check covers
  // them.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

void PrefillDayFiles(const DayFiles& files, std::size_t records, int first_sender_id) {
  const auto start = std::chrono::steady_clock::now();
  std::cout << "prefill: " << records << " handled records in each day file" << std::endl;
  Fill(files.request, RequestFileLayout(),
       {{"CXLX", "0"}, {"YYBDM", "8"}, {"ZJZH", "100001"}, {"QQHS", "1"}, {"CLBZ", "1"}}, records,
       first_sender_id);
  Fill(files.answer, norv::AnswerFileLayout(),
       {{"SBDM", "0"}, {"CXLX", "0"}, {"YDZS", "1"}, {"TSBS", "1.0100|1.0101"}, {"BYZD", "X"}},
       records, first_sender_id);
  Fill(files.target, norv::TargetFileLayout(), {{"CXLX", "103"}, {"YDZS", "1"}, {"BYZD", "X"}},
       records, first_sender_id);
  std::cout << "prefill: written in "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
            << " s" << std::endl;
}

}  // namespace kestrel::bench
