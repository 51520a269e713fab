// The base of the task's monitor windows: a form with one operation of its
// own, the text a host may ask the monitor for.
//
// Thread safety: a widget, the window thread only.
#pragma once

#include <string>

#include "ui/Controls.h"

namespace kestrel {

class TMoniBaseFrm : public TForm {
 public:
  explicit TMoniBaseFrm(QWidget* parent = nullptr) : TForm(parent) {}
  // GBK; the base returns "".
  virtual std::string GetMonitorText() { return std::string(); }
};

}  // namespace kestrel
