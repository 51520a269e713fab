/*
 * Writes a readable listing of a DBF file to a stream: header values first, then one line per
 * field descriptor, then the records with their non-blank fields. All of it is read through one
 * TZtDBF, which is moved from record to record, so field values belong to the record last selected
 * with Go. Names and values are converted from GBK to UTF-8 on output.
 */
#include "DumpDbf.h"

#include <cstdio>
#include <iomanip>

#include "dbf/DataDefineUnit.h"
#include "platform/Gbk.h"

namespace kestrel::tools {
namespace {

std::string FlagText(char flag) {
  if (flag == ' ') return "live";
  if (flag == '*') return "deleted (*)";
  char text[16];
  // The cast keeps a byte above 0x7F from being sign-extended: 0xB0 prints as "0xB0", not
  // "0xFFFFFFB0".
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned char>(flag));
  return text;
}

// The request file's password column: scrambled, but still not for a terminal.
constexpr char kPasswordColumn[] = "ZJZHMM";

}  // namespace

void DumpDbf(const std::string& path, const std::string& shown_path, bool show_blank_fields,
             std::ostream& out) {
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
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
    // A width holds for the next item only and is repeated, whereas left alignment lasts until
    // std::right.
    out << std::setw(4) << i + 1 << "  " << std::left << std::setw(10)
        << platform::GbkToUtf8(f.Name()) << "  " << std::setw(4) << f.Type() << std::right
        << std::setw(8) << f.Length() << std::setw(10) << f.Decimals() << std::setw(14)
        << f.Displacement() << "\n";
  }

  // Looked up once for the whole file, so that the mark is fetched by name only where the column
  // exists.
  bool has_mark = false;
  for (int i = 0; i < dbf.Fields().Count(); ++i)
    has_mark |= dbf.Fields().Items(i).Name() == kMarkColumn;
  const int count = dbf.RecordCount();
  // Records count from 1 and fields from 0.
  for (int n = 1; n <= count; ++n) {
    dbf.Go(n);
    // The first byte of the record buffer is the deletion flag.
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
      // An empty value also counts as blank here, since no character other than a space is found
      // in it.
      if (value.find_first_not_of(' ') == std::string::npos && !show_blank_fields) continue;
      out << "    " << std::left << std::setw(10) << platform::GbkToUtf8(f.Name()) << std::right;
      // Tested after the blank check: a password of spaces is left out by default and shown as
      // hidden when blank fields are asked for.
      if (f.Name() == kPasswordColumn && !value.empty()) {
        out << " = (hidden)\n";
      } else {
        out << " = \"" << platform::GbkToUtf8(value) << "\"\n";
      }
    }
  }
}

}  // namespace kestrel::tools
