// A grid of texts addressed as the forms address it: Cell(column, row) with
// row 0 the fixed title row (kept in the header, so it stays in view while
// the rows scroll) and RowCount counting it.
//
// Thread safety: a widget, the window thread only.
#pragma once

#include <QTableWidget>
#include <string>

namespace kestrel {

class TStringGrid : public QTableWidget {
 public:
  explicit TStringGrid(QWidget* parent);

  int RowCount() const { return rowCount() + 1; }
  void SetRowCount(int rows);
  int ColCount() const { return columnCount(); }
  void SetColCount(int columns);
  // GBK texts; a cell never written reads as "".
  std::string Cell(int column, int row) const;
  void SetCell(int column, int row, const std::string& text);
  int ColWidth(int column) const { return columnWidth(column); }
  // At least as wide as the column's title needs.
  void SetColWidth(int column, int width);
};

}  // namespace kestrel
