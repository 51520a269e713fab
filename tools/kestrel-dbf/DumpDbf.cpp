/*
 * Prints an exchange file as text and replaces the processed mark of a single record, each call
 * opening the file for itself. A dump writes the header and the field table first, then walks the
 * wanted record numbers, loading each record with Go before the filters and the field loop read
 * it. Marking checks the mark, the column and the record number before it writes, and hands back
 * the mark that stood there. The record range parsed from text is what bounds the dump's walk.
 */
#include "DumpDbf.h"

#include <cstdio>
#include <iomanip>

#include "RefusedInput.h"
#include "dbf/DataDefineUnit.h"
#include "platform/Gbk.h"

namespace kestrel::tools {
namespace {

std::string FlagText(char flag) {
  if (flag == ' ') return "live";
  if (flag == '*') return "deleted (*)";
  char text[16];
  // The cast keeps a byte above 0x7F at two digits; a signed char would be widened to something
  // like 0xFFFFFF9A.
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned char>(flag));
  return text;
}

// The request file's password column: scrambled, but still not for a terminal.
constexpr char kPasswordColumn[] = "ZJZHMM";
constexpr char kSenderColumn[] = "WBZDYXH";

// Compares names exactly, case included. Callers ask here before they use FieldByName on a column
// the file may lack.
bool HasField(TZtDBF& dbf, const std::string& name) {
  for (int i = 0; i < dbf.Fields().Count(); ++i) {
    if (dbf.Fields().Items(i).Name() == name) return true;
  }
  return false;
}

std::string Trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// Judges the record that Go loaded last. In a file without the mark column, every live record
// counts as unhandled.
bool Shown(TZtDBF& dbf, bool has_mark, const DumpFilter& filter) {
  if (filter.unhandled_only) {
    if (dbf.RecordBuffer()[0] != ' ') return false;
    if (has_mark && IsProcessedMark(dbf.FieldByName(kMarkColumn).AsString())) return false;
  }
  // The comparison is of text, not of numbers: a column holding "007" does not match the filter
  // "7".
  return !filter.sender || Trimmed(dbf.FieldByName(kSenderColumn).AsString()) == *filter.sender;
}

std::optional<std::int32_t> RecordNumber(const std::string& text) {
  // Nine digits at most keep stoi within 32 bits (999999999 fits), and the digit test rejects
  // signs and blanks that stoi would accept.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const std::int32_t number = std::stoi(text);
  if (number < 1) return std::nullopt;
  return number;
}

}  // namespace

bool ParseRecordRange(const std::string& text, DumpFilter& filter) {
  const std::size_t dash = text.find('-');
  // Without a dash, substr takes the whole text, so "7" gives 7 to 7. "3-", "-5" and "1-2-3" fail
  // because one side is empty or holds a dash, and "5-3" because it runs backwards. The filter is
  // changed only after all checks pass.
  const auto first = RecordNumber(text.substr(0, dash));
  const auto last = dash == std::string::npos ? first : RecordNumber(text.substr(dash + 1));
  if (!first || !last || *last < *first) return false;
  filter.first = *first;
  filter.last = *last;
  return true;
}

void DumpDbf(const std::string& path, const std::string& shown_path, const DumpFilter& filter,
             std::ostream& out) {
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  // Checked before the first output, so a refused sender filter leaves nothing in `out`.
  if (filter.sender && !HasField(dbf, kSenderColumn)) {
    throw RefusedInput(shown_path + " has no " + kSenderColumn + " column");
  }
  const auto& header = dbf.Header();
  out << "file: " << shown_path << "\n"
      << "version byte: " << static_cast<int>(header[0]) << "\n"
      << "date: yy=" << static_cast<int>(header[1]) << " mm=" << static_cast<int>(header[2])
      << " dd=" << static_cast<int>(header[3]) << "\n"
      << "records: " << dbf.RecordCount() << "\n"
      << "header length: " << dbf.HeaderLength() << "\n"
      << "record length: " << dbf.RecordLength() << "\n"
      << "fields: " << dbf.FieldCount() << "\n";
  out << "   #  name        type  length  decimals  displacement\n";
  for (int i = 0; i < dbf.Fields().Count(); ++i) {
    const TField& f = dbf.Fields().Items(i);
    out << std::setw(4) << i + 1 << "  " << std::left << std::setw(10)
        << platform::GbkToUtf8(f.Name()) << "  " << std::setw(4) << f.Type() << std::right
        << std::setw(8) << f.Length() << std::setw(10) << f.Decimals() << std::setw(14)
        << f.Displacement() << "\n";
  }

  const bool has_mark = HasField(dbf, kMarkColumn);
  const int count = dbf.RecordCount();
  int shown = 0;
  for (int n = filter.first; n <= count && n <= filter.last; ++n) {
    dbf.Go(n);
    if (!Shown(dbf, has_mark, filter)) continue;
    ++shown;
    out << "record " << n << "  flag: " << FlagText(dbf.RecordBuffer()[0]) << "  mark: ";
    if (has_mark) {
      const std::string mark = dbf.FieldByName(kMarkColumn).AsString();
      out << "[" << platform::GbkToUtf8(mark) << "]" << (IsProcessedMark(mark) ? " processed" : "");
    } else {
      out << "(no " << kMarkColumn << " column)";
    }
    out << "\n";
    for (int i = 0; i < dbf.Fields().Count(); ++i) {
      const TField& f = dbf.Fields().Items(i);
      const std::string value = f.AsString();
      // An empty value counts as blank too, since the search finds nothing in it either.
      if (value.find_first_not_of(' ') == std::string::npos && !filter.show_blank_fields) continue;
      out << "    " << std::left << std::setw(10) << platform::GbkToUtf8(f.Name()) << std::right;
      // Only a truly empty value escapes hiding; one of spaces, shown on request, still prints as
      // hidden.
      if (f.Name() == kPasswordColumn && !value.empty()) {
        out << " = (hidden)\n";
      } else {
        out << " = \"" << platform::GbkToUtf8(value) << "\"\n";
      }
    }
  }
  out << "records shown: " << shown << " of " << count << "\n";
}

std::string MarkRecord(const std::string& path, std::int32_t rec_no, const std::string& mark) {
  if (mark != kMarkHandled && mark != kMarkUnusable && mark != "Y" && !mark.empty()) {
    throw RefusedInput("\"" + mark + "\" is not a mark: X, F, Y or \"\" (none)");
  }
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  if (!HasField(dbf, kMarkColumn)) throw RefusedInput(std::string("no ") + kMarkColumn + " column");
  if (rec_no < 1 || rec_no > dbf.RecordCount()) {
    throw RefusedInput("no record " + std::to_string(rec_no) + ": the file has " +
                       std::to_string(dbf.RecordCount()));
  }
  dbf.Go(rec_no);
  // Read before the write, because afterwards the column would give the new mark instead of the
  // replaced one.
  const std::string before = Trimmed(dbf.FieldByName(kMarkColumn).AsString());
  dbf.WriteField(rec_no, kMarkColumn, mark);
  return before;
}

}  // namespace kestrel::tools
