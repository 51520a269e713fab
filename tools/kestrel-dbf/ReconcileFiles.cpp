// The day's three exchange files read for the reconciliation: the columns it
// needs of each record, straight from the record's bytes.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "Reconcile.h"
#include "common/Trim.h"
#include "dbf/DataDefineUnit.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"

namespace kestrel::tools {
namespace {

// Records fetched by one read: a few megabytes of the widest file.
constexpr std::int32_t kReadAhead = 4096;

struct TColumn {
  std::size_t offset = 0;
  std::size_t width = 0;
  bool present = false;
};

bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

TColumn ColumnOf(TZtDBF& dbf, const char* name, bool required) {
  for (int i = 0; i < dbf.Fields().Count(); ++i) {
    const TField& f = dbf.Fields().Items(i);
    if (SameName(f.Name(), name)) {
      return {static_cast<std::size_t>(f.Displacement()), static_cast<std::size_t>(f.Length()),
              true};
    }
  }
  if (required) dbf.FieldByName(name);  // raises the engine's "找不到字段"
  return {};
}

std::string_view TextOf(const char* record, const TColumn& c) {
  return c.present ? StoredFieldText(record + c.offset, c.width) : std::string_view();
}

// A sender id as the request writer stores it: decimal digits, right-aligned,
// nothing else. Blank, damaged or out-of-range text is no sender id.
bool StrictSenderId(std::string_view text, std::int32_t& value) {
  const std::string_view digits = TrimView(text);
  if (digits.empty()) return false;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size() && value >= 0;
}

// Opens the file as the task does; false (with a note) when it is not there.
bool OpenDayFile(TZtDBF& dbf, const std::string& path, std::vector<std::string>& notes) {
  if (!platform::FileExists(path)) {
    notes.push_back(platform::GbkToUtf8(path) + ": not there, read as empty");
    return false;
  }
  OpenExchangeFile(dbf, path);
  dbf.SetReadAhead(kReadAhead);
  return true;
}

// Every record of the count read at open, in order. Records the other side
// appends meanwhile wait for the next run.
template <typename OnRecord>
void ForEachRecord(TZtDBF& dbf, OnRecord on_record) {
  const std::int32_t count = dbf.RecordCount();
  for (std::int32_t n = 1; n <= count; ++n) {
    dbf.Go(n);
    on_record(n, dbf.RecordBuffer());
  }
}

}  // namespace

void ReadRequestFile(const std::string& path, std::vector<TRequestRow>& rows,
                     std::vector<std::string>& notes) {
  TZtDBF dbf;
  if (!OpenDayFile(dbf, path, notes)) return;
  const TColumn sender = ColumnOf(dbf, "WBZDYXH", true);
  const TColumn flag = ColumnOf(dbf, "CLBZ", true);
  rows.reserve(rows.size() + static_cast<std::size_t>(dbf.RecordCount()));
  ForEachRecord(dbf, [&](std::int32_t n, const char* record) {
    std::int32_t id = 0;
    // The writer never writes a record without its sender id; one that has
    // none is no request of the task's.
    if (!StrictSenderId(TextOf(record, sender), id)) return;
    rows.push_back({id, n, !TrimView(TextOf(record, flag)).empty()});
  });
}

void ReadReplyFile(const std::string& path, TReplyFile file, TDayInputs& day,
                   std::vector<std::string>& notes) {
  std::vector<TReplyRow>& rows = day.Replies;
  TZtDBF dbf;
  if (!OpenDayFile(dbf, path, notes)) return;
  const TColumn sender = ColumnOf(dbf, "WBZDYXH", true);
  const TColumn mark = ColumnOf(dbf, kMarkColumn, true);
  const TColumn code = ColumnOf(dbf, "SBDM", file == TReplyFile::kAnswer);
  rows.reserve(rows.size() + static_cast<std::size_t>(dbf.RecordCount()));
  ForEachRecord(dbf, [&](std::int32_t n, const char* record) {
    TReplyRow row{};
    row.RecNo = n;
    row.File = file;
    const std::string_view sender_text = TextOf(record, sender);
    row.SenderIdValid = StrictSenderId(sender_text, row.SenderId);
    if (!row.SenderIdValid) {
      row.SenderId = 0;
      row.TextIndex = static_cast<std::int32_t>(day.Texts.size());
      day.Texts.emplace_back(TrimView(sender_text));
    }
    const std::string_view mark_text = TrimView(TextOf(record, mark));
    row.Mark = mark_text.empty() ? ' ' : mark_text.front();
    if (code.present) row.ErrorCode = FieldTextAsInteger(TextOf(record, code));
    rows.push_back(row);
  });
}

std::optional<std::string> RequestFileDate(const std::string& path) {
  if (!platform::FileExists(path)) return std::nullopt;
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  const auto& header = dbf.Header();
  if (header[2] < 1 || header[2] > 12 || header[3] < 1 || header[3] > 31) return std::nullopt;
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", 2000 + header[1], header[2], header[3]);
  return std::string(text);
}

}  // namespace kestrel::tools
