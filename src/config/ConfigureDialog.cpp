#include "config/ConfigureDialog.h"

#include <QApplication>

#include "config/ConfigureForm.h"

namespace kestrel {

void ShowConfigureDialog(TTaskRecord* record) {
  if (QApplication::instance() == nullptr) return;
  TTConfigureForm form;  // a fresh dialog for every request, freed on every path
  form.TaskRecord = record;
  form.exec();
}

}  // namespace kestrel
