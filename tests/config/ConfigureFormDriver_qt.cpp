// The shared suite's adapter for the Qt dialog: keys through QTest, the
// desktop through the form's shell.
#include "config/ConfigureFormDriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "config/ConfigureForm.h"
#include "ui/GbkQt.h"

namespace kestrel::test {
namespace {

class TQtConfigureFormDriver : public TConfigureFormDriver {
 public:
  TQtConfigureFormDriver(TTaskRecord* record, TConfigureDesktop& desktop)
      : form_(nullptr, Shell(desktop)) {
    form_.TaskRecord = record;
  }

  void Show() override {
    form_.hide();
    form_.show();
    form_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  }
  void Keys(TConfigureControlId edit, const char* utf8) override {
    auto* line = form_.Widget<QLineEdit>(edit);
    line->setFocus();
    line->end(false);
    Press(line, utf8);
  }
  void Type(TConfigureControlId edit, const char* utf8, TConfigureControlId next) override {
    auto* line = form_.Widget<QLineEdit>(edit);
    line->setFocus();
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    Press(line, utf8);
    form_.Widget(next)->setFocus();
  }
  void Click(TConfigureControlId button) override {
    QTest::mouseClick(form_.Widget<QPushButton>(button), Qt::LeftButton);
  }
  std::string Text(TConfigureControlId edit) const override {
    return GbkFromQString(form_.Widget<QLineEdit>(edit)->text());
  }
  TResult Result() const override {
    if (form_.isVisible()) return TResult::Open;
    return form_.result() == QDialog::Accepted ? TResult::Saved : TResult::Closed;
  }

 private:
  static TConfigureShell Shell(TConfigureDesktop& desktop) {
    TConfigureShell shell;
    shell.ShowMessage = [&desktop](QWidget*, const QString& text, const QString& caption,
                                   TMessageIcon icon) {
      desktop.messages.push_back({GbkFromQString(text), GbkFromQString(caption), icon});
    };
    shell.Ask = [&desktop](QWidget*, const QString& text, const QString&) {
      desktop.questions.push_back(GbkFromQString(text));
      return desktop.answer_yes;
    };
    shell.ChooseDirectory = [&desktop](QWidget*, const QString& title) {
      desktop.browser_titles.push_back(GbkFromQString(title));
      if (desktop.chosen_directories.empty()) return QString();
      const QString chosen = QStringFromGbk(desktop.chosen_directories.front());
      desktop.chosen_directories.pop_front();
      return chosen;
    };
    return shell;
  }

  static void Press(QLineEdit* line, const char* utf8) {
    for (const QChar ch : QString::fromUtf8(utf8)) {
      const char16_t c = ch.unicode();
      if (c == u'\b') {
        QTest::keyClick(line, Qt::Key_Backspace);
      } else if (c >= 1 && c <= 26) {
        QTest::keyClick(line, static_cast<Qt::Key>(Qt::Key_A + c - 1), Qt::ControlModifier);
      } else if (c < 0x80) {
        QTest::keyClick(line, static_cast<char>(c));
      } else {  // a key of an input method: the text without a key code
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(line, &key);
      }
    }
  }

  TTConfigureForm form_;
};

}  // namespace

std::unique_ptr<TConfigureFormDriver> MakeConfigureFormDriver(TTaskRecord* record,
                                                              TConfigureDesktop& desktop) {
  return std::make_unique<TQtConfigureFormDriver>(record, desktop);
}

}  // namespace kestrel::test
