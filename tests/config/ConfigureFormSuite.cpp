// The configuration dialog's cases that both front ends must answer alike,
// run against the build's own (the Qt dialog on Linux, the Win32 dialog
// under Wine) through ConfigureFormDriver.h, on SQLite with the in-process
// host: the table of edit cases, a dialog whose load failed, the directory
// edits and their folder browsers, and cancel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigureEditCases.h"
#include "config/ConfigureFormDriver.h"
#include "config/ConfigureFormFixture.h"
#include "platform/Gbk.h"

namespace kestrel {

void PrintTo(const TConfigureControls& c, std::ostream* out) {
  *out << "[" << c.HostIp << "|" << c.HostPort << "|" << c.BakServer << "|" << c.CommTimeOut << "|"
       << c.EntSendedWait << "|" << c.NoEntWait << "|" << c.Request << "|" << c.Response << "|"
       << c.BD << "]";
}

namespace {

using TResult = test::TConfigureFormDriver::TResult;

// Its own number, so that its messaging ini file next to the binary is its own.
constexpr HostWord kTaskNo = 7203;

class ConfigureFormSuite : public test::ConfigureFormFixture {
 protected:
  ConfigureFormSuite() : ConfigureFormFixture(kTaskNo) {}

  std::unique_ptr<test::TConfigureFormDriver> Shown() {
    auto form = test::MakeConfigureFormDriver(host_.record(), desktop_);
    form->Show();
    return form;
  }

  test::TConfigureDesktop desktop_;
};

// The settings as the form's controls would show them, for comparing.
TConfigureControls Shows(const TConfig& c) { return ControlsFromConfig(c); }

// What the form's edits show.
TConfigureControls ShownBy(const test::TConfigureFormDriver& form) {
  TConfigureControls c;
  c.HostIp = form.Text(kHostIp);
  c.HostPort = form.Text(kHostPort);
  c.BakServer = form.Text(kBakServer);
  c.CommTimeOut = std::atoi(form.Text(kCommTimeOut).c_str());
  c.EntSendedWait = std::atoi(form.Text(kEntSendedWait).c_str());
  c.NoEntWait = std::atoi(form.Text(kNoEntWait).c_str());
  c.Request = form.Text(kRequest);
  c.Response = form.Text(kResponse);
  c.BD = form.Text(kBD);
  return c;
}

TEST_F(ConfigureFormSuite, TheTableOfEditCasesStoresWhatItExpects) {
  const TConfigureControlId edits[] = {kHostIp,      kHostPort,      kBakServer,
                                       kCommTimeOut, kEntSendedWait, kNoEntWait};
  for (const test::TEditCase& c : test::EditCases()) {
    SCOPED_TRACE(c.name);
    Store(test::EditCaseBase());
    auto form = Shown();
    form->Type(edits[static_cast<int>(c.control)], c.typed, kOk);
    form->Click(kOk);
    EXPECT_EQ(form->Result(), TResult::Saved);
    TConfig expected = test::EditCaseBase();
    c.stored(expected);
    EXPECT_EQ(Shows(Stored()), Shows(expected));
    EXPECT_EQ(Stored().ARIP, expected.ARIP);
  }
  EXPECT_TRUE(desktop_.messages.empty());
}

// A fresh dialog whose load fails shows the built-in defaults; the database
// back by the time of "确定" must not get them in place of the stored row.
TEST_F(ConfigureFormSuite, ADialogThatCouldNotLoadNeverOverwritesTheStoredSettingsUnasked) {
  Store(test::EditCaseBase());
  const auto rows = StoreRows();
  const HostWord task_no = host_.record()->TaskNo;
  struct Case {
    const char* what;
    bool change_a_field;
    bool answer_yes;
    TResult result;
  };
  const Case cases[] = {
      {"nothing changed: nothing stored, closed", false, false, TResult::Closed},
      {"a field changed, no: nothing stored, left open", true, false, TResult::Open},
      {"a field changed, yes: stored", true, true, TResult::Saved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop_ = {};
    host_.record()->TaskNo = 0;  // the load fails
    auto form = Shown();
    ASSERT_EQ(desktop_.messages.size(), 1u) << "the load's error";
    EXPECT_EQ(desktop_.messages[0].icon, TMessageIcon::Error);
    desktop_.messages.clear();
    host_.record()->TaskNo = task_no;  // the database is back
    if (c.change_a_field) form->Type(kHostPort, "4321", kOk);
    desktop_.answer_yes = c.answer_yes;
    form->Click(kOk);
    EXPECT_EQ(desktop_.questions.size(), c.change_a_field ? 1u : 0u);
    if (!desktop_.questions.empty()) {
      EXPECT_EQ(desktop_.questions[0], GBK("设置未能读取，确定要保存当前显示的值吗？"));
    }
    EXPECT_EQ(form->Result(), c.result);
    if (c.result == TResult::Saved) {
      EXPECT_EQ(Stored().ARPort, 4321);
    } else {
      EXPECT_EQ(StoreRows(), rows);
    }
    EXPECT_TRUE(desktop_.messages.empty());
  }
}

// Directories are chosen only with the "..." buttons: every key, backspace
// and Ctrl+X (cut) too, is discarded.
TEST_F(ConfigureFormSuite, DirectoryEditsDiscardEveryKey) {
  Store(test::EditCaseBase());
  auto form = Shown();
  for (const TConfigureControlId edit : {kRequest, kResponse, kBD}) {
    SCOPED_TRACE(ConfigureControl(edit).Name);
    const std::string before = form->Text(edit);
    ASSERT_FALSE(before.empty());
    form->Keys(edit, "abc/1\b\x18");
    EXPECT_EQ(form->Text(edit), before);
  }
}

TEST_F(ConfigureFormSuite, FolderBrowsersReplaceTheirEditUnlessCancelled) {
  Store(test::EditCaseBase());
  auto form = Shown();
  struct Case {
    TConfigureControlId button, edit;
  };
  for (const Case& c : {Case{kSelectRequestDir, kRequest}, Case{kSelectResponseDir, kResponse},
                        Case{kSelectBDDir, kBD}}) {
    SCOPED_TRACE(ConfigureControl(c.button).Name);
    const std::string before = form->Text(c.edit);
    form->Click(c.button);  // cancelled
    EXPECT_EQ(form->Text(c.edit), before);
    const std::string chosen = GBK("/srv/交换/") + ConfigureControl(c.edit).Name;
    desktop_.chosen_directories = {chosen};
    form->Click(c.button);
    EXPECT_EQ(form->Text(c.edit), chosen);
  }
  EXPECT_EQ(desktop_.browser_titles, std::vector<std::string>(6, "Select a directory"));
  EXPECT_TRUE(desktop_.messages.empty());
}

TEST_F(ConfigureFormSuite, CancelLeavesTheStoreAndTheNextShowingShowsItsValues) {
  Store(test::EditCaseBase());
  const auto rows = StoreRows();
  auto form = Shown();
  form->Type(kHostIp, "10.0.0.1", kHostPort);
  form->Type(kHostPort, "1", kNoEntWait);
  form->Type(kNoEntWait, "999", kCancel);
  desktop_.chosen_directories = {"/elsewhere"};
  form->Click(kSelectBDDir);
  ASSERT_EQ(form->Text(kBD), "/elsewhere");
  form->Click(kCancel);
  EXPECT_EQ(form->Result(), TResult::Closed);
  EXPECT_EQ(StoreRows(), rows);
  form->Show();
  EXPECT_EQ(ShownBy(*form), Shows(test::EditCaseBase()));
  EXPECT_TRUE(desktop_.messages.empty());
}

}  // namespace
}  // namespace kestrel
