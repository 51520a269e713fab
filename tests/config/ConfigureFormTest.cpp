// The Qt configuration dialog's own cases, driven through its widgets,
// offscreen: its controls and their places, loading and saving through the
// host's database, the numeric edits and up-downs, the connection test
// against an in-process AR server, and the dialog shown for the host. The
// cases both front ends share are in ConfigureFormSuite.cpp.
#include "config/ConfigureForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigureDialog.h"
#include "config/ConfigureEditCases.h"
#include "config/ConfigureFormControls.h"
#include "config/ConfigureFormFixture.h"
#include "config/ConfigureFormLayout.h"
#include "config/TaskConfig.h"
#include "messaging/U_Q7Communication.h"
#include "platform/Gbk.h"
#include "platform/Messages.h"
#include "support/messaging/RefusedPort.h"
#include "support/messaging/TestArServer.h"
#include "ui/GbkQt.h"

namespace kestrel {
namespace {

// Its own number, so that its messaging ini file next to the binary is its own.
constexpr HostWord kTaskNo = 7201;

// One captured message box. Text and caption stay QStrings, so that the tests compare them with
// QtText values directly.
struct ShownMessage {
  QString text;
  QString caption;
  TMessageIcon icon;
};

// Forms made here call back into the fixture's members through lambdas that capture this, so a
// form must be gone before the fixture is; the tests keep theirs in locals of the test body, which
// end first.
class ConfigureFormTest : public test::ConfigureFormFixture {
 protected:
  ConfigureFormTest() : ConfigureFormFixture(kTaskNo) {}

  // A form of the host's task whose message boxes and folder browser are the test's.
  std::unique_ptr<TTConfigureForm> NewForm() {
    // The form's three ways of asking the operator something are replaced, so no real modal box
    // opens and waits for a click that would not come offscreen.
    TConfigureShell shell;
    shell.ShowMessage = [this](QWidget*, const QString& text, const QString& caption,
                               TMessageIcon icon) {
      messages_.push_back({text, caption, icon});
    };
    // The question is recorded whatever the answer. The answer defaults to no, so a test that
    // expects a save after a question has to set answer_yes_ first.
    shell.Ask = [this](QWidget*, const QString& text, const QString&) {
      questions_.push_back(text);
      return answer_yes_;
    };
    shell.ChooseDirectory = [this](QWidget*, const QString& title) {
      browser_titles_.push_back(title);
      // An empty queue plays the operator cancelling the browser: the null string is the cancelled
      // answer. Otherwise each browser opened uses up one queued directory, first in, first out.
      if (chosen_directories_.empty()) return QString();
      QString chosen = chosen_directories_.front();
      chosen_directories_.pop_front();
      return chosen;
    };
    auto form = std::make_unique<TTConfigureForm>(nullptr, std::move(shell));
    // The record must be set before the form is shown, because showing is what loads the settings.
    // It is the host's own record and not a copy, so a test that changes TaskNo later changes what
    // the form loads and saves under.
    form->TaskRecord = host_.record();
    return form;
  }

  // Shown and active, so that the focus moves as an operator moves it.
  static void Show(TTConfigureForm& form) {
    form.show();
    form.activateWindow();
    // A fatal assertion returns only from this helper, not from the test that called it: the
    // failure is recorded and the caller goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }

  // Returns an optional because the ASSERT macros cannot be used in a function that returns a
  // value. With zero or several boxes it records a failure and gives nullopt, and the callers stop
  // on ASSERT_TRUE. The tests that loop clear messages_ at each turn, or the second turn would
  // count two.
  std::optional<ShownMessage> OnlyMessage() {
    if (messages_.size() != 1) {
      ADD_FAILURE() << messages_.size() << " message boxes";
      return std::nullopt;
    }
    return messages_.front();
  }

  std::vector<ShownMessage> messages_;
  // What the folder browser answers next, taken from the front.
  std::deque<QString> chosen_directories_;
  std::vector<QString> browser_titles_;
  std::vector<QString> questions_;
  bool answer_yes_ = false;
};

// Settings that differ from the defaults where the tests need to tell them apart: the three
// up-downs stand at 25, 40 and 300 here, against 15, 10 and 100 by default.
TConfig Edited() { return test::EditCaseBase(); }

// The nine edits as text, numbers included, so that a comparison also catches a wrong format:
// "0250" and "250" are different here.
struct Shown {
  std::string ip, port, backup, timeout, sended_wait, no_wait, request, response, bd;
  bool operator==(const Shown&) const = default;
};
// Lets a failed EXPECT_EQ print both sides as readable text; the test library finds it because it
// stands in the namespace of Shown.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << "[" << s.ip << "|" << s.port << "|" << s.backup << "|" << s.timeout << "|"
             << s.sended_wait << "|" << s.no_wait << "|" << s.request << "|" << s.response << "|"
             << s.bd << "]";
}
// What the edits show, in UTF-8.
Shown ShownBy(const TTConfigureForm& f) {
  const auto text = [](const QLineEdit* e) { return e->text().toStdString(); };
  // The order must be that of the fields of Shown. All nine are strings, so two swapped entries
  // would still compile.
  return {text(f.lbledtHostIp()),   text(f.lbledtHostPort()),   text(f.lbledtBakServer()),
          text(f.edtCommTimeOut()), text(f.edtEntSendedWait()), text(f.edtNoEntWait()),
          text(f.edtrequest()),     text(f.edtresponse()),      text(f.edtbd())};
}
// The expected counterpart of ShownBy, with the fields in the same order. TConfig holds its texts
// in GBK while the edits are read as UTF-8, so the texts are converted before comparing; the
// numbers become plain decimals.
Shown ShownFor(const TConfig& c) {
  const auto utf8 = [](const std::string& gbk) { return platform::GbkToUtf8(gbk); };
  return {utf8(c.ARIP),
          std::to_string(c.ARPort),
          utf8(c.BakServer),
          std::to_string(c.iTimeOut),
          std::to_string(c.iReqSendedWait),
          std::to_string(c.iNoReqWait),
          utf8(c.RequestFileDire),
          utf8(c.ResponseFileDire),
          utf8(c.BDFileDire)};
}

// Only direct children are taken, so labels inside nested containers are left out. Duplicates stay
// in the list, which lets a caller count a caption that occurs twice.
QStringList LabelTexts(const QWidget* parent) {
  QStringList texts;
  for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    texts << label->text();
  }
  return texts;
}

// Every visible child lies inside its parent, recursively.
void ExpectInsideParents(const QWidget* parent) {
  for (const QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // A widget also counts as invisible while its window is hidden, so the form must be shown
    // before this check, or it would pass without looking at anything.
    if (!child->isVisible()) continue;
    // A child's geometry is given in its parent's coordinates and rect() starts at 0,0, so the two
    // compare without mapping.
    EXPECT_TRUE(parent->rect().contains(child->geometry()))
        << child->metaObject()->className() << " " << child->objectName().toStdString() << " "
        << child->geometry().x() << "," << child->geometry().y() << " " << child->geometry().width()
        << "x" << child->geometry().height() << " outside " << parent->objectName().toStdString();
    ExpectInsideParents(child);
  }
}

TEST_F(ConfigureFormTest, ControlsCaptionsAndRanges) {
  auto form = NewForm();
  EXPECT_EQ(form->size(), QSize(554, 361));
  // Equal minimum and maximum sizes mean that the operator cannot resize the dialog.
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_EQ(form->windowTitle(), QtText("鹰隼配置窗口"));
  ASSERT_EQ(form->PageControl1()->count(), 1);
  EXPECT_EQ(form->PageControl1()->tabText(0), QtText("基础设置"));
  QWidget* page = form->PageControl1()->widget(0);
  EXPECT_EQ(form->Panel1()->parentWidget(), page);
  EXPECT_EQ(form->grpComm()->parentWidget(), form->Panel1());
  EXPECT_EQ(form->grpZ7z8()->parentWidget(), page);
  // The two positions can be compared because both widgets have the page as parent, as just
  // checked.
  EXPECT_LT(form->Panel1()->geometry().bottom(), form->grpZ7z8()->geometry().top());
  EXPECT_EQ(form->grpComm()->title(), QtText("通讯参数"));
  EXPECT_EQ(form->grpZ7z8()->title(), QtText("其他参数设置"));

  EXPECT_EQ(form->lbledtHostIp()->EditLabel()->text(), QtText("连接地址(主):"));
  EXPECT_EQ(form->lbledtHostPort()->EditLabel()->text(), QtText("连接端口(主):"));
  EXPECT_EQ(form->lbledtBakServer()->EditLabel()->text(), QtText("连接地址(备):"));
  for (const TLabeledEdit* edit :
       {form->lbledtHostIp(), form->lbledtHostPort(), form->lbledtBakServer()}) {
    EXPECT_EQ(edit->parentWidget(), form->grpComm());
    EXPECT_LT(edit->EditLabel()->geometry().bottom(), edit->geometry().top());
  }
  EXPECT_EQ(form->btntest()->text(), QtText("测试连接"));
  EXPECT_EQ(form->btntest()->parentWidget(), form->grpComm());
  EXPECT_EQ(form->btn1()->text(), QtText("确定"));
  EXPECT_EQ(form->btn2()->text(), QtText("取消"));
  Show(*form);  // the page has its size inside the tabs now
  for (const QPushButton* button : {form->btn1(), form->btn2()}) {
    // QRect's bottom() is top + height - 1, so the last row of pixels inside the page is height()
    // - 1.
    EXPECT_LE(button->geometry().bottom(), page->height() - 1) << "the button is cut";
    EXPECT_GT(button->geometry().top(), form->grpZ7z8()->geometry().bottom());
  }
  for (const QPushButton* button :
       {form->btnSelectRequestDir(), form->btnSelectResponseDir(), form->btnSelectBDDir()}) {
    EXPECT_EQ(button->text(), QStringLiteral("..."));
    EXPECT_EQ(button->parentWidget(), form->grpZ7z8());
  }
  const QStringList labels = LabelTexts(form->grpZ7z8());
  for (const char* label : {"通讯超时时间(秒)", "每笔请求发送后，等待", "没有任何请求时，等待",
                            "请求文件目录：", "应答文件目录：", "标的文件目录："}) {
    EXPECT_EQ(labels.count(QtText(label)), 1) << label;
  }
  // The unit stands once after each of the two waiting times; the timeout carries its unit in its
  // own caption.
  EXPECT_EQ(labels.count(QtText("毫秒")), 2);

  // An up-down, the edit it belongs to, its limits, and the value both show while nothing is
  // stored.
  struct Range {
    TUpDown* up_down;
    QLineEdit* edit;
    int min, max, initial;
  };
  for (const Range& r : {Range{form->udCommTimeOut(), form->edtCommTimeOut(), 15, 60, 15},
                         Range{form->udEntSendedWait(), form->edtEntSendedWait(), 0, 500, 10},
                         Range{form->udNoEntWait(), form->edtNoEntWait(), 10, 1000, 100}}) {
    EXPECT_EQ(r.up_down->Associate(), r.edit);
    EXPECT_EQ(r.up_down->Min(), r.min);
    EXPECT_EQ(r.up_down->Max(), r.max);
    EXPECT_EQ(r.up_down->Position(), r.initial);
    EXPECT_EQ(r.edit->text(), QString::number(r.initial));
    // right() is the edit's last column, so right() + 1 means that the up-down touches the edit
    // with neither gap nor overlap.
    EXPECT_EQ(r.up_down->geometry().left(), r.edit->geometry().right() + 1);
  }

  Show(*form);
  ExpectInsideParents(form.get());
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  // The tolerance leaves room for rounding: the centre of a rectangle with an even width or height
  // falls between two pixels.
  EXPECT_LE((form->geometry().center() - centre).manhattanLength(), 2);
}

// Every control of the layout table in its container, at its place, with
// its caption, and the focus moving through them in the table's order.
TEST_F(ConfigureFormTest, ControlsStandWhereTheLayoutTablePlacesThem) {
  auto form = NewForm();
  QWidget* page = form->PageControl1()->widget(0);
  std::vector<QWidget*> focus_order;
  for (const TConfigureLayoutControl& row : ConfigureFormLayout()) {
    // Rows without a name are traced by their caption instead.
    SCOPED_TRACE(row.Name[0] != '\0' ? row.Name : row.Caption);
    // A row whose container is kNoControlId lies directly on the tab page.
    QWidget* container = row.Container == kNoControlId ? page : form->Widget(row.Container);
    const QRect place(row.Place.Left, row.Place.Top, row.Place.Width, row.Place.Height);
    // Labels are looked up by text and position together, since the unit caption occurs twice and
    // its text alone would not tell which one is meant. Exactly one match is required, so a label
    // created twice fails too.
    if (row.Kind == TConfigureControlKind::Label) {
      int found = 0;
      for (const QLabel* label : container->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->text() == QtText(row.Caption) && label->pos() == place.topLeft()) ++found;
      }
      EXPECT_EQ(found, 1);
      continue;
    }
    QWidget* widget = form->Widget(row.Id);
    EXPECT_EQ(widget->objectName().toStdString(), row.Name);
    EXPECT_EQ(widget->parentWidget(), container);
    EXPECT_EQ(widget->geometry(), place);
    // Stays empty for a widget that is none of the three kinds below, so the table must give such
    // a row an empty caption; a null QString compares equal to an empty one.
    QString caption;
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) caption = group->title();
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) caption = button->text();
    if (const auto* edit = dynamic_cast<const TLabeledEdit*>(widget)) {
      caption = edit->EditLabel()->text();
    }
    EXPECT_EQ(caption, QtText(row.Caption));
    // The rows are walked in table order, so this list is the expected tab order. Widgets that Tab
    // does not stop at are left out.
    if (widget->focusPolicy() & Qt::TabFocus) focus_order.push_back(widget);
  }
  ASSERT_EQ(focus_order.size(), 15u);  // nine edits, six buttons
  for (std::size_t i = 1; i < focus_order.size(); ++i) {
    const QWidget* next = focus_order[i - 1]->nextInFocusChain();
    // Qt's focus chain also links widgets that Tab passes over, so they are skipped here. The
    // chain is a ring, and the starting widget itself accepts Tab, so the walk ends at the latest
    // when it comes back to it.
    while (next != nullptr && !(next->focusPolicy() & Qt::TabFocus))
      next = next->nextInFocusChain();
    EXPECT_EQ(next, focus_order[i]) << focus_order[i - 1]->objectName().toStdString();
  }
}

TEST_F(ConfigureFormTest, ShowingLoadsTheStoreEachTime) {
  auto form = NewForm();
  Show(*form);
  EXPECT_EQ(ShownBy(*form), ShownFor(TConfig{}));  // nothing stored: the defaults

  Store(Edited());
  // Hiding and showing the same form again must read the store anew; otherwise the defaults of the
  // first showing would remain.
  form->hide();
  Show(*form);
  EXPECT_EQ(ShownBy(*form), ShownFor(Edited()));
  // The up-downs keep a position of their own beside the edit's text, so both must follow the
  // load.
  EXPECT_EQ(form->udCommTimeOut()->Position(), 25);
  EXPECT_EQ(form->udEntSendedWait()->Position(), 40);
  EXPECT_EQ(form->udNoEntWait()->Position(), 300);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ConfigureFormTest, NumericEditsTakeOnlyDigitsAndBackspace) {
  auto form = NewForm();
  Show(*form);
  for (QLineEdit* edit : {form->edtCommTimeOut(), form->edtEntSendedWait(), form->edtNoEntWait()}) {
    SCOPED_TRACE(edit->objectName().toStdString());
    edit->setFocus();
    edit->clear();
    // Each character is judged alone: of the nine typed, only 1, 2 and 3 get through, and the
    // backspace after them is still obeyed.
    QTest::keyClicks(edit, "a1-b2 .x3");
    EXPECT_EQ(edit->text(), QStringLiteral("123"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);  // a control character, discarded too
    // The character travels in the event's text with key code 0, so a filter that looked only at
    // key codes would miss it. sendEvent delivers at once and does not take ownership, so the
    // event may live on the stack.
    QKeyEvent chinese(QEvent::KeyPress, 0, Qt::NoModifier, QtText("十"));
    QApplication::sendEvent(edit, &chinese);
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
  }
}

TEST_F(ConfigureFormTest, LeavingANumericEditShowsANumberInsideItsRange) {
  // The edit and the up-down are named by member function pointers because each case runs on a
  // form of its own, which does not exist yet when the table is built.
  struct Case {
    QLineEdit* (TTConfigureForm::*edit)() const;
    TUpDown* (TTConfigureForm::*up_down)() const;
    const char* typed;
    int shown;
  };
  // A number outside the range goes to the nearest limit: 5 becomes 10 and 2000 becomes 1000 in
  // 10..1000. Leading zeros are dropped. Text that is no number, empty or too large for 32 bits,
  // gives back the position loaded from the store, here 40.
  const Case cases[] = {
      {&TTConfigureForm::edtNoEntWait, &TTConfigureForm::udNoEntWait, "5", 10},
      {&TTConfigureForm::edtNoEntWait, &TTConfigureForm::udNoEntWait, "2000", 1000},
      {&TTConfigureForm::edtNoEntWait, &TTConfigureForm::udNoEntWait, "0250", 250},
      {&TTConfigureForm::edtCommTimeOut, &TTConfigureForm::udCommTimeOut, "70", 60},
      {&TTConfigureForm::edtCommTimeOut, &TTConfigureForm::udCommTimeOut, "3", 15},
      {&TTConfigureForm::edtEntSendedWait, &TTConfigureForm::udEntSendedWait, "600", 500},
      {&TTConfigureForm::edtEntSendedWait, &TTConfigureForm::udEntSendedWait, "0", 0},
      {&TTConfigureForm::edtEntSendedWait, &TTConfigureForm::udEntSendedWait, "", 40},
      {&TTConfigureForm::edtEntSendedWait, &TTConfigureForm::udEntSendedWait, "99999999999",
       40},  // beyond 32 bits: not a number
  };
  Store(Edited());  // positions 25, 40, 300
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto form = NewForm();
    Show(*form);
    QLineEdit* edit = (form.get()->*c.edit)();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, c.typed);
    // Typing an empty string sends no key, so the selected "40" would stay; Backspace deletes the
    // selection and leaves the edit really empty.
    if (std::string(c.typed).empty()) QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Tab);  // the operator leaves the edit
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->text(), QString::number(c.shown));
    EXPECT_EQ((form.get()->*c.up_down)()->Position(), c.shown);
  }
}

TEST_F(ConfigureFormTest, PastedLettersGiveBackThePreviousPosition) {
  Store(Edited());
  auto form = NewForm();
  Show(*form);
  QApplication::clipboard()->setText(QStringLiteral("abc"));
  struct Case {
    QLineEdit* edit;
    const char* previous;
  };
  for (const Case& c : {Case{form->edtNoEntWait(), "300"}, Case{form->edtEntSendedWait(), "40"},
                        Case{form->edtCommTimeOut(), "25"}}) {
    SCOPED_TRACE(c.previous);
    c.edit->setFocus();
    c.edit->selectAll();
    // Pasting by this route does not pass through the key filter, so letters do reach the edit, as
    // the next check makes sure. The correction therefore has to happen when the focus leaves.
    c.edit->paste();  // what the edit's context menu does
    ASSERT_EQ(c.edit->text(), QStringLiteral("abc"));
    form->btntest()->setFocus();  // focus moves on
    EXPECT_EQ(c.edit->text(), QString::fromLatin1(c.previous));
  }
}

TEST_F(ConfigureFormTest, UpDownArrowsStepInsideTheRangeWithoutWrapping) {
  auto form = NewForm();
  Show(*form);
  TUpDown* up_down = form->udCommTimeOut();  // 15..60, at 15
  QTest::mouseClick(up_down->DownButton(), Qt::LeftButton);
  // Already at the minimum: a step down stays at 15 and does not wrap round to 60.
  EXPECT_EQ(form->edtCommTimeOut()->text(), QStringLiteral("15"));
  QTest::mouseClick(up_down->UpButton(), Qt::LeftButton);
  EXPECT_EQ(form->edtCommTimeOut()->text(), QStringLiteral("16"));
  up_down->SetPosition(60);
  QTest::mouseClick(up_down->UpButton(), Qt::LeftButton);
  EXPECT_EQ(up_down->Position(), 60);
  EXPECT_EQ(form->edtCommTimeOut()->text(), QStringLiteral("60"));
  // From the number the edit shows, as long as it is one inside the range.
  form->edtCommTimeOut()->setText(QStringLiteral("30"));
  // The text was set to 30 while the position was still 60. The step starts from the text, giving
  // 29 and not 59.
  QTest::keyClick(form->edtCommTimeOut(), Qt::Key_Down);
  EXPECT_EQ(up_down->Position(), 29);
  form->edtCommTimeOut()->setText(QStringLiteral("x"));
  QTest::mouseClick(up_down->DownButton(), Qt::LeftButton);
  // "x" is no number, so the step falls back on the last position: 29 - 1 = 28.
  EXPECT_EQ(up_down->Position(), 28);
}

TEST_F(ConfigureFormTest, ConfirmSavesWhatTheControlsHoldAndCloses) {
  Store(Edited());
  auto form = NewForm();
  Show(*form);
  // setText does not go through the key handling, so the form gets contents as a paste could leave
  // them.
  form->lbledtHostIp()->setText(QStringLiteral("   "));
  form->lbledtHostPort()->setText(QStringLiteral("abc"));
  form->lbledtBakServer()->setText(QtText(" 备机:1 "));
  form->edtNoEntWait()->setFocus();
  form->edtNoEntWait()->selectAll();
  QTest::keyClicks(form->edtNoEntWait(), "2000");
  // Queued before the click, because the browser takes its answer during it.
  chosen_directories_ = {QtText("/数据/新请求")};
  // Moving the focus off the edit turns the typed 2000 into 1000, the upper limit, before anything
  // is saved.
  QTest::mouseClick(form->btnSelectRequestDir(), Qt::LeftButton);  // also leaves the pause edit
  QTest::mouseClick(form->btn1(), Qt::LeftButton);

  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(messages_.empty());
  TConfig expected = Edited();
  // Blanks in the addresses are stored untrimmed; the connection test, in contrast, ignores them.
  expected.ARIP = "   ";  // as typed
  expected.ARPort = 998;  // letters
  expected.BakServer = platform::Utf8ToGbk(" 备机:1 ");
  expected.iNoReqWait = 1000;
  expected.RequestFileDire = platform::Utf8ToGbk("/数据/新请求");
  EXPECT_EQ(ShownFor(Stored()), ShownFor(expected));
  // The row holds the text of the port, not the letters.
  const auto rows = database_.Rows(
      "select VC_VALUE from TSYSCONFIGURE where VC_VALUE_NAME = ? and VC_TAB_CAPTION = ?",
      {std::string("ARPort"), std::to_string(kTaskNo)});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "998");
}

// Blanks alone count as no address, and " 0 " is refused like letters or an empty port. The focus
// goes to the edit at fault, so that the operator can correct it at once, and the dialog stays
// open.
TEST_F(ConfigureFormTest, TheTestRefusesAMissingAddressOrPort) {
  struct Case {
    const char* address;
    const char* port;
    const char* message;
    bool focus_on_address;
  };
  for (const Case& c : {Case{"   ", "998", "请配置分仓AR的IP地址！", true},
                        Case{"", "998", "请配置分仓AR的IP地址！", true},
                        Case{"127.0.0.1", "abc", "请正确配置分仓AR的侦听端口！", false},
                        Case{"127.0.0.1", " 0 ", "请正确配置分仓AR的侦听端口！", false},
                        Case{"127.0.0.1", "", "请正确配置分仓AR的侦听端口！", false}}) {
    SCOPED_TRACE(std::string(c.address) + "|" + c.port);
    // Each case starts with no recorded boxes, since OnlyMessage accepts exactly one.
    messages_.clear();
    auto form = NewForm();
    Show(*form);
    form->lbledtHostIp()->setText(QString::fromLatin1(c.address));
    form->lbledtHostPort()->setText(QString::fromLatin1(c.port));
    QTest::mouseClick(form->btntest(), Qt::LeftButton);
    const std::optional<ShownMessage> shown = OnlyMessage();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, QtText(c.message));
    EXPECT_EQ(shown->caption, QtText("提示"));
    EXPECT_EQ(shown->icon, TMessageIcon::None);
    QWidget* focused =
        c.focus_on_address ? static_cast<QWidget*>(form->lbledtHostIp()) : form->lbledtHostPort();
    EXPECT_TRUE(focused->hasFocus());
    EXPECT_TRUE(form->isVisible());
  }
}

TEST_F(ConfigureFormTest, ConnectionTestAgainstARunningServer) {
  test::TestArServer server;
  const test::RefusedPort refused;
  const std::uint16_t closed_port = refused.port();
  struct Case {
    std::string backup;  // as typed
    std::string inside;  // inside the brackets
  };
  const std::string primary = "127.0.0.1:" + std::to_string(server.port());
  const std::string closed = "127.0.0.1:" + std::to_string(closed_port);
  for (const Case& c : {Case{"", primary}, Case{"  " + closed + " ", primary + ";" + closed}}) {
    SCOPED_TRACE(c.backup);
    messages_.clear();
    auto form = NewForm();
    Show(*form);
    // The blanks around address and port must not appear in the message nor spoil the connection.
    form->lbledtHostIp()->setText(QStringLiteral(" 127.0.0.1 "));
    form->lbledtHostPort()->setText(QString::number(server.port()) + " ");
    form->lbledtBakServer()->setText(QString::fromStdString(c.backup));
    QTest::mouseClick(form->btntest(), Qt::LeftButton);
    const std::optional<ShownMessage> shown = OnlyMessage();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, QtText("连接成功[") + QString::fromStdString(c.inside + "]!"));
    EXPECT_EQ(shown->caption, QtText("提示"));
    EXPECT_EQ(shown->icon, TMessageIcon::Information);
  }
  // The test saved nothing.
  EXPECT_TRUE(StoreRows().empty());
}

TEST_F(ConfigureFormTest, ConnectionTestAgainstAClosedPort) {
  const test::RefusedPort refused;
  const std::uint16_t closed_port = refused.port();
  const std::string server = "127.0.0.1:" + std::to_string(closed_port);
  // What the connection itself says about that server.
  std::string connection_text;
  {
    // The expected error text is taken from a direct connection attempt instead of being written
    // out here. The block ends this connection object before the form makes its own attempt.
    TQ7Comm comm(static_cast<std::int32_t>(kTaskNo), 15, true);
    ASSERT_FALSE(comm.Connect(server, "", connection_text));
  }
  // rfind with position 0 can match only at the very start, so this checks that the text begins
  // with a bracket.
  ASSERT_EQ(connection_text.rfind('[', 0), 0u);

  auto form = NewForm();
  Show(*form);
  form->lbledtHostIp()->setText(QStringLiteral("127.0.0.1"));
  form->lbledtHostPort()->setText(QString::number(closed_port));
  QTest::mouseClick(form->btntest(), Qt::LeftButton);
  const std::optional<ShownMessage> shown = OnlyMessage();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text,
            QtText("连接失败[") + QStringFromGbk(server + "]:" + connection_text + "!"));
  EXPECT_EQ(shown->caption, QtText("提示"));
  EXPECT_EQ(shown->icon, TMessageIcon::Warning);
  EXPECT_TRUE(form->isVisible());
}

TEST_F(ConfigureFormTest, StoreErrorsAreShownAndChangeNothing) {
  Store(Edited());
  auto form = NewForm();
  Show(*form);
  form->hide();
  // Changed while hidden, so that the edits differ from the stored row: a failed load must leave
  // this text alone, and a load that went through would replace it.
  form->lbledtHostIp()->setText(QStringLiteral("10.0.0.1"));
  const Shown before = ShownBy(*form);
  const HostWord task_no = host_.record()->TaskNo;
  // The form reads the number from this same record, so both the load and the save below fail
  // until it is put back.
  host_.record()->TaskNo = 0;  // the store refuses task number 0

  Show(*form);  // a failing load
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, QtText("任务编号必须大于零"));
  EXPECT_EQ(messages_[0].icon, TMessageIcon::Error);
  EXPECT_EQ(ShownBy(*form), before);

  // What it shows was not loaded: saved only once the operator says so.
  form->lbledtHostIp()->setText(QStringLiteral("10.0.0.2"));
  answer_yes_ = true;
  QTest::mouseClick(form->btn1(), Qt::LeftButton);  // a failing save
  EXPECT_EQ(questions_, std::vector<QString>{QtText("设置未能读取，确定要保存当前显示的值吗？")});
  // The list was not cleared, so the load's error is still the first entry and the save's error is
  // the second.
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[1].text, QtText("任务编号必须大于零"));
  EXPECT_TRUE(form->isVisible());
  EXPECT_NE(form->result(), QDialog::Accepted);

  host_.record()->TaskNo = task_no;
  QTest::mouseClick(form->btn1(), Qt::LeftButton);
  // The failed save did not settle the matter: the form still counts as not loaded and asks again
  // before the save that succeeds.
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(Stored().ARIP, "10.0.0.2");
}

TEST_F(ConfigureFormTest, EachRequestShowsAFreshModalDialogAndFreesIt) {
  Store(Edited());
  for (int showing = 0; showing < 2; ++showing) {
    SCOPED_TRACE(showing);
    // Becomes null by itself when the form is deleted, which is how the test sees that it was
    // freed.
    QPointer<TTConfigureForm> seen;
    Shown shown;
    bool modal = false;
    // Queued beforehand because ShowConfigureDialog returns only after the dialog closes: the
    // timer fires inside the dialog's event loop, reads what is needed while the form exists, and
    // clicks cancel to end the call.
    QTimer::singleShot(0, [&] {
      seen = dynamic_cast<TTConfigureForm*>(QApplication::activeModalWidget());
      if (seen == nullptr) return;
      modal = seen->isModal();
      shown = ShownBy(*seen);
      QTest::mouseClick(seen->btn2(), Qt::LeftButton);
    });
    ShowConfigureDialog(host_.record());
    EXPECT_TRUE(modal);
    EXPECT_TRUE(seen.isNull());  // freed when it closed
    TConfig expected = Edited();
    // The first showing expects 300 and the second 301, the value stored at the end of the first
    // turn, so a dialog that kept old settings would fail.
    expected.iNoReqWait += showing;
    EXPECT_EQ(shown, ShownFor(expected));
    Store([] {
      TConfig next = Edited();
      next.iNoReqWait += 1;
      return next;
    }());
  }
}

// The widget that the host keeps with the owner window is the dialog's
// parent, and the dialog opens over it rather than in the screen's middle;
// it takes input although its owner is disabled while it is open.
TEST_F(ConfigureFormTest, TheDialogOpensOverTheWidgetOfItsOwnerWindow) {
  QWidget owner;
  owner.setGeometry(200, 150, 560, 380);
  owner.show();
  // Disabled beforehand, as the owner is while a modal dialog is open; the check on the cancel
  // button below proves that the dialog does not inherit this.
  owner.setEnabled(false);
  // The link from window handle to widget goes through the window's user data. The owner is a
  // local of this test, so the link is cleared again before the test ends.
  platform::SetWindowUserData(host_.main_window(), &owner);
  for (const platform::WindowHandle handle : {host_.main_window(), platform::WindowHandle{0}}) {
    SCOPED_TRACE(handle);
    // Starts as the owner, so that with handle 0 the expected nullptr can come only from the
    // timer's look at the dialog. With the real handle the centre does that job: left at 0,0 it
    // would be far from the owner's, near 480,340.
    QWidget* parent = &owner;
    QPoint centre;
    QTimer::singleShot(0, [&] {
      auto* seen = dynamic_cast<TTConfigureForm*>(QApplication::activeModalWidget());
      if (seen == nullptr) return;
      parent = seen->parentWidget();
      centre = seen->frameGeometry().center();
      EXPECT_TRUE(seen->btn2()->isEnabled());
      QTest::mouseClick(seen->btn2(), Qt::LeftButton);
    });
    ShowConfigureDialog(host_.record(), handle);
    if (handle == 0) {
      EXPECT_EQ(parent, nullptr);
    } else {
      EXPECT_EQ(parent, &owner);
      EXPECT_LE((centre - owner.frameGeometry().center()).manhattanLength(), 2) << centre.x();
    }
  }
  platform::SetWindowUserData(host_.main_window(), nullptr);
}

// An offscreen picture of the dialog with values in every control, for a look at the layout.
TEST_F(ConfigureFormTest, ScreenshotOfTheDialog) {
  Store(Edited());
  auto form = NewForm();
  Show(*form);
  const QPixmap picture = form->grab();
  EXPECT_EQ(picture.size(), QSize(554, 361));
  const char* bin_dir = std::getenv("KESTREL_BIN_DIR");
  // Without the environment variable the picture goes under the current directory.
  const QString dir = QString::fromLocal8Bit(bin_dir != nullptr ? bin_dir : ".") + "/screenshots";
  // mkpath creates missing parents and also succeeds when the directory exists, so repeated runs
  // work.
  ASSERT_TRUE(QDir().mkpath(dir));
  EXPECT_TRUE(picture.save(dir + "/configure-form.png", "PNG"));
}

}  // namespace
}  // namespace kestrel
