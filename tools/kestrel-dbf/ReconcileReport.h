// The reconciliation as the operator reads it: the lines by group, then the
// day's figures; as text for the terminal or as CSV for a spreadsheet.
#pragma once

#include <ostream>

#include "Reconcile.h"

namespace kestrel::tools {

enum class TReportFormat { kText, kCsv };

void PrintReconcileReport(const TReconcileReport& report, TReportFormat format, std::ostream& out);

}  // namespace kestrel::tools
