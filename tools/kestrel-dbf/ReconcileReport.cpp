/*
 * Writes a finished report in one of two layouts, and relies on its lines already being ordered by
 * group. PrintReconcileReport picks the layout; both take the closing figures from Figures, so
 * labels and order agree between them. Nothing is worked out here beyond the size of each group.
 */
#include "ReconcileReport.h"

#include <iomanip>
#include <string>
#include <utility>
#include <vector>

namespace kestrel::tools {
namespace {

// A count of 0 prints as 0; only an absent one becomes the dash, which PrintCsv later turns into
// an empty cell.
std::string Number(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : "-"; }

// The figures in the order of the table; "-" where the log was not given.
std::vector<std::pair<const char*, std::string>> Figures(const TReconcileSummary& s) {
  return {{"received", Number(s.Received)},
          {"written", std::to_string(s.Written)},
          {"executed", std::to_string(s.Executed)},
          {"answered by a reply", std::to_string(s.AnsweredByReply)},
          {"answered with an error", Number(s.AnsweredWithError)},
          {"open", std::to_string(s.Open)},
          {"answered twice", std::to_string(s.AnsweredTwice)},
          {"replies matching no request", std::to_string(s.UnknownReplies)}};
}

// Quotes only where a comma, quote or line break would split the cell: a,"b" becomes "a,""b""".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string OptionalNumber(const std::optional<std::int32_t>& n) {
  return n ? std::to_string(*n) : "";
}

void PrintText(const TReconcileReport& report, std::ostream& out) {
  // The loop header has no step: the inner loop moves i up to end. With groups A, A, B the first
  // pass has i 0 and end 2, prints a count of 2 and leaves i at 2 for B.
  for (std::size_t i = 0; i < report.Lines.size();) {
    const TGroup group = report.Lines[i].Group;
    std::size_t end = i;
    while (end < report.Lines.size() && report.Lines[end].Group == group) ++end;
    out << GroupHeading(group) << ": " << end - i << "\n";
    for (; i < end; ++i) {
      const TReconcileLine& line = report.Lines[i];
      out << "  ";
      if (line.SenderId) out << "SenderID " << *line.SenderId << "  ";
      if (line.FuncNo) out << "function " << *line.FuncNo << "  ";
      if (!line.Where.empty()) out << line.Where << "  ";
      out << line.Detail << "\n";
    }
    out << "\n";
  }
  for (const auto& [name, value] : Figures(report.Summary)) {
    out << std::left << std::setw(30) << name << std::right << std::setw(12) << value << "\n";
  }
}

void PrintCsv(const TReconcileReport& report, std::ostream& out) {
  out << "group,sender_id,function,where,detail\n";
  for (const TReconcileLine& line : report.Lines) {
    out << GroupKey(line.Group) << "," << OptionalNumber(line.SenderId) << ","
        << OptionalNumber(line.FuncNo) << "," << CsvField(line.Where) << ","
        << CsvField(line.Detail) << "\n";
  }
  // A blank line and a second header part the two-column figures from the five columns above.
  out << "\nfigure,requests\n";
  for (const auto& [name, value] : Figures(report.Summary)) {
    out << name << "," << (value == "-" ? "" : value) << "\n";
  }
}

}  // namespace

void PrintReconcileReport(const TReconcileReport& report, TReportFormat format, std::ostream& out) {
  if (format == TReportFormat::kCsv) {
    PrintCsv(report, out);
  } else {
    PrintText(report, out);
  }
}

}  // namespace kestrel::tools
