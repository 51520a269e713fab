// What InitKESTRELTask hands the host, and the messages of the task's window.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include "monitor/MonitorStats.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "support/messaging/Eventually.h"
#include "task/TaskHarness.h"
#include "task/TaskUiHooks.h"
#include "tuxedo/Tuxedo.h"

namespace kestrel::test {
namespace {

// Installs hooks for one test and takes them away again.
class ScopedHooks {
 public:
  // The hooks live behind TaskUiHooks(), outside this object, and the constructor overwrites them
  // without saving what was there. The destructor leaves an empty set, so an inner ScopedHooks
  // would not bring an outer one back.
  explicit ScopedHooks(TTaskUiHooks hooks) { TaskUiHooks() = std::move(hooks); }
  ~ScopedHooks() { TaskUiHooks() = TTaskUiHooks{}; }
};

TEST(TaskInit, FillsTheThreeOutWordsBeforeAnyRun) {
  // Only the address of this variable counts: it stands for the monitor window and must come back
  // unchanged in the record's MonitorForm.
  int fake_window = 0;
  auto stats = std::make_shared<TMonitorStats>();
  TTaskUiHooks hooks;
  hooks.OpenMonitor = [&](TTaskUiHooks::HostLogSink sink) {
    sink(kHostLogError, "monitor line");
    return TTaskUiHooks::MonitorLink{&fake_window, stats};
  };
  // Declared before the harness, so the hooks are in place when the harness starts the task and
  // are cleared only after it is destroyed. The lambda's captured locals outlive both.
  ScopedHooks scoped(hooks);
  TaskHarness h;

  const TTaskRecord& record = h.record();
  EXPECT_EQ(record.TaskObject, reinterpret_cast<HostWord>(&h.task()));
  EXPECT_EQ(record.TaskWnd, h.task().Window());
  EXPECT_TRUE(platform::IsWindow(record.TaskWnd));
  EXPECT_EQ(record.MonitorForm, reinterpret_cast<HostWord>(&fake_window));
  EXPECT_EQ(h.task().Monitor, stats.get());
  EXPECT_EQ(h.task().HostRecord, &record);
  EXPECT_FALSE(h.task().Stopped);
  EXPECT_EQ(h.task().TaskNo, 1);
  EXPECT_TRUE(h.task().RequestFileName.empty()) << "the file names come with start-up";
  // The monitor's lines go to the host log through the record.
  ASSERT_TRUE(h.WaitForLine("monitor line", 1s));
  EXPECT_EQ(h.host().LogLines()[0].record, reinterpret_cast<HostWord>(&record));
  EXPECT_TRUE(h.host().LogLines()[0].tail_zero);
}

TEST(TaskInit, WithoutWindowsSideTheTaskRunsWithoutMonitor) {
  // No hooks are installed here, so the test relies on every earlier test having cleared its own.
  TaskHarness h;
  EXPECT_EQ(h.record().MonitorForm, 0u);
  EXPECT_EQ(h.task().Monitor, nullptr);
  EXPECT_TRUE(platform::DirectoryExists(h.dir() + "/Logs/KESTRELLog_1"));
}

// A Tuxedo client that lies only in a folder on PATH is not loaded; the task
// names that folder in one line, with the one to copy the client to.
TEST(TaskInit, ATuxedoClientOnlyOnPathIsNamedInOneHostLogLine) {
  TempDir on_path;
  std::ofstream(on_path.File(platform::PlatformLibraryName("wtuxws32.dll")));  // never loaded
  const std::optional<std::string> old_path = platform::GetEnvironmentVariable("PATH");
  // PATH shrinks to the one folder just for the reload and is put back before the harness starts.
  // The expected line therefore rests on what the reload found, not on PATH at task start.
  platform::SetEnvironmentVariable("PATH", on_path.path());
  ReloadTuxedoBindingForTesting();
  platform::SetEnvironmentVariable("PATH", old_path);
  {
    // The inner scope ends the task before the binding is reloaded below.
    TaskHarness h;
    const std::string line = GBK("Tuxedo客户端wtuxws32.dll只在PATH的文件夹[") + on_path.path() +
                             GBK("]中,未加载:要使用它,请把它复制到[") +
                             platform::HostExecutableDir() + "]";
    EXPECT_TRUE(h.WaitForLine(line, 5s)) << h.Transcript();
    const std::vector<std::string> progress = h.Lines(kHostLogProgress);
    // Compares whole lines, so the folder must be named once, not once per thread or attempt.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), line), 1);
  }
  ReloadTuxedoBindingForTesting();
  EXPECT_EQ(TuxedoClientOnPathOnly(), "");
}

TEST(TaskWindow, StopMessageAnswersTenAndSetsTheStopFlag) {
  TaskHarness h;
  EXPECT_EQ(h.SendStop(), kStopTaskAnswer);
  EXPECT_TRUE(h.task().Stopped);
}

struct DialogCase {
  const char* name;
  bool with_owner;
  bool raises;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }

class TaskConfigureTest : public ::testing::TestWithParam<DialogCase> {};

// The first stage answers at once; the dialog then runs on the task's window
// thread with the owner disabled, which is enabled again however it closes.
TEST_P(TaskConfigureTest, ShowsTheDialogFromTheWindowsOwnLoop) {
  const DialogCase& c = GetParam();
  std::promise<void> opened;
  std::promise<void> close;
  // The hook waits on this future, so the dialog stays open until the test has looked at the
  // owner's state.
  std::shared_future<void> closing = close.get_future().share();
  std::atomic<int> shown{0};
  std::atomic<bool> owner_enabled_while_open{true};
  std::thread::id dialog_thread;
  // Filled in once the harness has a main window. The hook holds it by reference and reads it only
  // when the message below makes the dialog open.
  platform::WindowHandle owner = 0;
  TTaskRecord* shown_for = nullptr;
  // Starts at 1 so that the case without an owner, which expects 0, cannot pass unless the hook
  // really ran.
  std::uintptr_t owner_given = 1;

  TTaskUiHooks hooks;
  hooks.ShowConfigureDialog = [&](TTaskRecord* record, std::uintptr_t dialog_owner) {
    shown_for = record;
    owner_given = dialog_owner;
    dialog_thread = std::this_thread::get_id();
    owner_enabled_while_open = owner == 0 || platform::IsWindowEnabled(owner);
    ++shown;
    // The plain variables above are written before this call and read by the test after its wait,
    // which orders the two threads. A second showing would throw here, as a promise can be set
    // once.
    opened.set_value();
    closing.wait();
    if (c.raises) throw std::runtime_error("dialog failed");
  };
  ScopedHooks scoped(hooks);
  TaskHarness h;
  if (c.with_owner) owner = h.host().main_window();

  // The answer must arrive while the dialog is still held open. A handler that ran the dialog
  // itself would block here, because close is set only further down.
  EXPECT_EQ(platform::SendMessage(h.record().TaskWnd, kMsgShowConfig, 0,
                                  static_cast<platform::LParam>(owner)),
            1);
  ASSERT_EQ(opened.get_future().wait_for(kTaskTimeout), std::future_status::ready);
  EXPECT_EQ(dialog_thread, h.host().window_thread_id());
  EXPECT_EQ(shown_for, &h.record());
  EXPECT_EQ(owner_given, owner);
  EXPECT_EQ(owner_enabled_while_open, !c.with_owner);
  close.set_value();
  if (c.with_owner) {
    // Polled, because the window thread enables the owner some time after the hook has returned or
    // thrown.
    EXPECT_TRUE(Eventually([&] { return platform::IsWindowEnabled(owner); }));
  }
  // The window still answers afterwards, also after a failing dialog.
  EXPECT_EQ(h.SendStop(), kStopTaskAnswer);
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(platform::IsWindowEnabled(h.host().main_window()));
}

INSTANTIATE_TEST_SUITE_P(Cases, TaskConfigureTest,
                         ::testing::Values(DialogCase{"WithOwner", true, false},
                                           DialogCase{"DialogRaises", true, true},
                                           DialogCase{"NoOwner", false, false}),
                         [](const ::testing::TestParamInfo<DialogCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kestrel::test
