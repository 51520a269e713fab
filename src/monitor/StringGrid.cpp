/*
 * Presents a Qt table as a grid whose row 0 is the title row. That row lives in the horizontal
 * header, so grid row n is table row n - 1, and the methods taking a row or a row count make this
 * shift. Text crosses the interface as GBK and is held as QString.
 */
#include "monitor/StringGrid.h"

#include <QHeaderView>
#include <algorithm>

#include "ui/GbkQt.h"

namespace kestrel {
namespace {
constexpr int kDefaultColWidth = 64;
constexpr int kDefaultRowHeight = 24;
}  // namespace

TStringGrid::TStringGrid(QWidget* parent) : QTableWidget(parent) {
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
  horizontalHeader()->setDefaultSectionSize(kDefaultColWidth);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setFixedHeight(kDefaultRowHeight);
  setShowGrid(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
}

// The count includes the title row: 5 grid rows are 4 table rows, and 0 or 1 leaves none.
void TStringGrid::SetRowCount(int rows) { setRowCount(std::max(0, rows - 1)); }

void TStringGrid::SetColCount(int columns) { setColumnCount(std::max(0, columns)); }

std::string TStringGrid::Cell(int column, int row) const {
  const QTableWidgetItem* item =
      row == 0 ? horizontalHeaderItem(column) : this->item(row - 1, column);
  return item == nullptr ? std::string() : GbkFromQString(item->text());
}

void TStringGrid::SetCell(int column, int row, const std::string& text) {
  // Cells outside the grid are ignored, so the counts must be set before the cells are filled.
  if (column < 0 || column >= columnCount() || row < 0 || row >= RowCount()) return;
  const QString value = QStringFromGbk(text);
  if (row == 0) {
    QTableWidgetItem* header = horizontalHeaderItem(column);
    if (header == nullptr) {
      setHorizontalHeaderItem(column, new QTableWidgetItem(value));
    } else {
      header->setText(value);
    }
    // Applies the present width again so that a longer title widens its column.
    SetColWidth(column, columnWidth(column));
    return;
  }
  QTableWidgetItem* cell = item(row - 1, column);
  if (cell == nullptr) {
    // The table takes ownership of the new item.
    setItem(row - 1, column, new QTableWidgetItem(value));
  } else if (cell->text() != value) {
    // Reached only when the text differs, which spares the table a needless change and repaint on
    // each refresh.
    cell->setText(value);
  }
}

void TStringGrid::SetColWidth(int column, int width) {
  // A title shows whole: its column is never narrower than the title needs.
  setColumnWidth(column, std::max(width, horizontalHeader()->sectionSizeHint(column)));
}

}  // namespace kestrel
