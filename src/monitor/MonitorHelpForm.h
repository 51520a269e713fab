// The graph's help window: a stay-on-top tool window with a read-only text
// and a close button.
//
// Thread safety: a widget, the window thread only.
#pragma once

#include <string>

#include "ui/Controls.h"

class QPushButton;
class QTextEdit;

namespace kestrel {

class TMonitorHelpForm : public TForm {
 public:
  TMonitorHelpForm();

  // GBK text, lines separated by CR LF.
  std::string Text() const;
  void SetText(const std::string& text);

  QTextEdit* TextBox() const { return text_box_; }
  QPushButton* CloseButton() const { return close_button_; }

 private:
  QTextEdit* text_box_;
  TPanel* bottom_panel_;
  QPushButton* close_button_;
};

}  // namespace kestrel
