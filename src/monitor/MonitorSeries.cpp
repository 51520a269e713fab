/*
 * Gives the graph its series and feeds it a second at a time. Values go in by position, so the
 * numbers passed to AddValue must follow the order of the AddSeries calls.
 */
#include "monitor/MonitorSeries.h"

#include "platform/Gbk.h"

namespace kestrel {

void AddMonitorSeries(TMonitorMap& map) {
  map.AddSeries(RgbColour(255, 255, 255), GBK("请求发送"));
  map.AddSeries(RgbColour(255, 255, 0), GBK("应答发送"));
  map.AddSeries(RgbColour(0, 0, 255), GBK("未处理请求"));
  map.AddSeries(RgbColour(255, 0, 255), GBK("未处理应答"));
}

void PlotSecond(TMonitorMap& map, const TSecondCounts& second, TDateTime time) {
  map.AddValue(0, second.requests_sent);
  map.AddValue(1, second.answers_sent);
  map.AddValue(2, second.unprocessed_requests);
  map.AddValue(3, second.unprocessed_answers);
  map.Advance(time);
}

}  // namespace kestrel
