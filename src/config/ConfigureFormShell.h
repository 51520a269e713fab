// What the configuration dialog asks of the desktop: message boxes and the
// folder browser. The default shell uses Qt's; a test passes its own and
// reads what would have been shown.
//
// Thread safety: the window thread only.
#pragma once

#include <QString>
#include <functional>

#include "config/ConfigureFormLogic.h"

class QWidget;

namespace kestrel {

struct TConfigureShell {
  // A message box with one OK button over `parent`, staying on top of other
  // windows; returns when the operator has closed it.
  std::function<void(QWidget* parent, const QString& text, const QString& caption,
                     TMessageIcon icon)>
      ShowMessage;
  // The system's folder browser with `title`: the chosen folder, or an empty
  // text when the operator cancelled.
  std::function<QString(QWidget* parent, const QString& title)> ChooseDirectory;
  // A question with Yes and No over `parent`, staying on top: true for Yes.
  std::function<bool(QWidget* parent, const QString& text, const QString& caption)> Ask;
};

TConfigureShell DefaultConfigureShell();

}  // namespace kestrel
