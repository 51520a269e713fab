/*
 * Copies the grid through the model of a QTableView found among the monitor widget's descendants:
 * first the column titles, then the rows.
 */
#include "xferhost/MonitorGridReader.h"

#include <QAbstractItemModel>
#include <QTableView>
#include <QWidget>

namespace kestrel::xferhost {

MonitorGridRows ReadMonitorGrid(HostWord monitor_form) {
  const auto* monitor = reinterpret_cast<const QWidget*>(monitor_form);
  if (monitor == nullptr) return {};
  const auto* grid = monitor->findChild<const QTableView*>();
  // No grid or no model gives no rows at all, while a grid without data still gives its title row.
  if (grid == nullptr || grid->model() == nullptr) return {};
  const QAbstractItemModel& model = *grid->model();
  MonitorGridRows rows(1);
  for (int c = 0; c < model.columnCount(); ++c) {
    rows[0].push_back(model.headerData(c, Qt::Horizontal).toString().toStdString());
  }
  for (int r = 0; r < model.rowCount(); ++r) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int c = 0; c < model.columnCount(); ++c) {
      row.push_back(model.data(model.index(r, c)).toString().toStdString());
    }
  }
  return rows;
}

}  // namespace kestrel::xferhost
