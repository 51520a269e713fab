// Placeholder until the configuration dialog is built: says so in a message box.
#include "config/ConfigureDialog.h"

#include <QApplication>
#include <QMessageBox>

namespace kestrel {

void ShowConfigureDialog(TTaskRecord*) {
  if (QApplication::instance() == nullptr) return;
  QMessageBox::information(nullptr, QStringLiteral("鹰隼配置窗口"),
                           QStringLiteral("配置窗口尚未完成。"));
}

}  // namespace kestrel
