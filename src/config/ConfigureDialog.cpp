#include "config/ConfigureDialog.h"

#include <QApplication>

#include "config/ConfigureForm.h"

namespace kestrel {

void ShowConfigureDialog(TTaskRecord* record, platform::WindowHandle owner) {
  if (QApplication::instance() == nullptr) return;
  auto* const parent =
      owner == 0 ? nullptr : static_cast<QWidget*>(platform::GetWindowUserData(owner));
  TTConfigureForm form(parent);  // a fresh dialog for every request, freed on every path
  form.TaskRecord = record;
  form.exec();
}

}  // namespace kestrel
