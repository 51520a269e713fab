// The task under a QApplication, as the library's windows side sets it up:
// the monitor window goes to the host record and the application frees the
// controller when it goes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <memory>

#include "platform/Gbk.h"
#include "platform/Process.h"
#include "support/TempDir.h"
#include "task/QtTaskHooks.h"
#include "task/TaskEntry.h"
#include "task/TaskUiHooks.h"
#include "task/U_Main.h"

namespace kestrel {
namespace {

TEST(TaskQtHooks, ApplicationOwnsTheControllerAndTheMonitorGoesToTheRecord) {
  test::TempDir dir;
  platform::SetHostExecutableDirForTesting(dir.path());
  InstallQtTaskHooks();
  TTaskRecord record{};
  record.TaskNo = 1;
  std::weak_ptr<int> alive;
  {
    int argc = 1;
    char name[] = "task_qt_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    record.HostApp = reinterpret_cast<HostWord>(&app);
    ASSERT_EQ(InitTask(&record), 1);

    auto* monitor = reinterpret_cast<QWidget*>(record.MonitorForm);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->windowTitle(), QStringLiteral("鹰隼监控窗口"));
    auto* task = reinterpret_cast<TRedirectTran*>(record.TaskObject);
    EXPECT_NE(task->Monitor, nullptr);
    // A role that holds the sentinel goes with the controller.
    auto sentinel = std::make_shared<int>(0);
    alive = sentinel;
    task->Roles.RequestWriter = [sentinel](TTaskState&, int) {};
  }
  EXPECT_TRUE(alive.expired()) << "the controller outlived the application";
  TaskUiHooks() = TTaskUiHooks{};
  platform::SetHostExecutableDirForTesting("");
}

// An application object that is not the running QApplication cannot own the
// controller: its creator frees it.
TEST(TaskQtHooks, AnotherApplicationObjectLeavesTheControllerToItsCreator) {
  InstallQtTaskHooks();
  int other = 0;
  EXPECT_FALSE(TaskUiHooks().OwnByApplication(&other, [] {}));
  EXPECT_EQ(TaskUiHooks().OpenMonitor({}).window, nullptr) << "no QApplication runs";
  TaskUiHooks() = TTaskUiHooks{};
}

}  // namespace
}  // namespace kestrel
