/*
 * Lays out the window as a panel along the bottom edge with the text filling the rest; the panel's
 * resize handler keeps the button near its right end. Text crosses the interface as GBK with CR LF
 * and sits in the widget as Unicode with plain line feeds, so Text and SetText convert in opposite
 * directions.
 */
#include "monitor/MonitorHelpForm.h"

#include <QPushButton>
#include <QTextEdit>

#include "ui/GbkQt.h"

namespace kestrel {
namespace {
constexpr int kWidth = 450;
constexpr int kHeight = 460;
constexpr int kBottomPanelHeight = 31;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonRightGap = 10;
constexpr int kButtonTop = 3;
}  // namespace

// The button is created inside bottom_panel_, so that member must stay declared before
// close_button_.
TMonitorHelpForm::TMonitorHelpForm()
    : TForm(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint),
      text_box_(new QTextEdit(this)),
      bottom_panel_(new TPanel(this)),
      close_button_(new QPushButton(QtText("关 闭"), bottom_panel_)) {
  setWindowTitle(QtText("监控图形使用帮助"));
  text_box_->setReadOnly(true);
  text_box_->setLineWrapMode(QTextEdit::WidgetWidth);
  text_box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text_box_->setPlainText(QtText("当前无帮助信息。"));
  bottom_panel_->resize(kWidth, kBottomPanelHeight);
  SetAlign(bottom_panel_, TAlign::alBottom);
  SetAlign(text_box_, TAlign::alClient);
  close_button_->resize(kButtonWidth, kButtonHeight);
  bottom_panel_->OnResize = [this] {
    // In a panel 450 wide the button starts at 450 - 10 - 75 = 365.
    close_button_->move(bottom_panel_->width() - kButtonRightGap - kButtonWidth, kButtonTop);
  };
  QObject::connect(close_button_, &QPushButton::clicked, this, [this] { close(); });
  resize(kWidth, kHeight);
  Realign();
  // Places the button even if the layout caused no resize.
  bottom_panel_->OnResize();
  CentreOnDesktop();
}

std::string TMonitorHelpForm::Text() const {
  QString text = text_box_->toPlainText();
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return GbkFromQString(text);
}

void TMonitorHelpForm::SetText(const std::string& text) {
  QString plain = QStringFromGbk(text);
  plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text_box_->setPlainText(plain);
}

}  // namespace kestrel
