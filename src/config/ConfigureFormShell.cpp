#include "config/ConfigureFormShell.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>

namespace kestrel {
namespace {

QMessageBox::Icon BoxIcon(TMessageIcon icon) {
  switch (icon) {
    case TMessageIcon::Information:
      return QMessageBox::Information;
    case TMessageIcon::Warning:
      return QMessageBox::Warning;
    case TMessageIcon::Error:
      return QMessageBox::Critical;
    case TMessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

TConfigureShell DefaultConfigureShell() {
  TConfigureShell shell;
  shell.ShowMessage = [](QWidget* parent, const QString& text, const QString& caption,
                         TMessageIcon icon) {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
  };
  shell.Ask = [](QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::No);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec() == QMessageBox::Yes;
  };
  shell.ChooseDirectory = [](QWidget* parent, const QString& title) {
    // The desktop as the starting folder, nothing preselected, folders only.
    return QFileDialog::getExistingDirectory(
        parent, title, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        QFileDialog::ShowDirsOnly);
  };
  return shell;
}

}  // namespace kestrel
