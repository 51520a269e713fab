// The lines a host prints with --print-monitor.
#include "xferhost/MonitorText.h"

#include <gtest/gtest.h>

namespace kestrel::xferhost {
namespace {

TEST(MonitorText, TheGridIsOneLineOfItsRowsAsShown) {
  EXPECT_EQ(MonitorGridLine({{"营业部号", "请求总数"}, {"", ""}}),
            "monitor grid: 营业部号, 请求总数 | , ");
  EXPECT_EQ(MonitorGridLine({{"营业部号", "请求总数"}, {"8", "21"}, {"合计", "21"}}),
            "monitor grid: 营业部号, 请求总数 | 8, 21 | 合计, 21");
  EXPECT_EQ(MonitorGridLine({}), "monitor grid:");
}

TEST(MonitorText, WindowsAreNumberedByTheFirstTaskThatGaveThem) {
  const struct {
    std::vector<TaskMonitor> tasks;
    const char* line;
  } cases[] = {
      {{{1, 0x100}, {2, 0x100}}, "monitor windows: 1 (task 1 window 1, task 2 window 1)"},
      {{{1, 0x100}, {2, 0x200}, {3, 0x100}},
       "monitor windows: 2 (task 1 window 1, task 2 window 2, task 3 window 1)"},
      {{{4, 0}, {5, 0x300}}, "monitor windows: 1 (task 4 none, task 5 window 1)"},
      {{{1, 0x100}}, "monitor windows: 1 (task 1 window 1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(MonitorWindowsLine(c.tasks), c.line);
}

}  // namespace
}  // namespace kestrel::xferhost
