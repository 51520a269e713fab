#include "monitor/MonitorFormLayout.h"

namespace kestrel {
namespace {

constexpr TMonitorGridColumn kColumns[kMonitorGridColumns] = {
    {"营业部号", 60}, {"请求总数", 0}, {"已处理请求数", 0}, {"应答总数", 0}, {"请求错误", 0},
};

}  // namespace

std::span<const TMonitorGridColumn, kMonitorGridColumns> MonitorGridColumns() { return kColumns; }

std::array<std::string, kMonitorGridColumns> MonitorGridCells(const TReqStateData& row) {
  return {row.branch, std::to_string(row.requests), std::to_string(row.processed),
          std::to_string(row.answers), std::to_string(row.errors)};
}

}  // namespace kestrel
