// The form's handlers: the widget side of the shared handler logic, the
// folder browsers.
#include <QLineEdit>

#include "config/ConfigError.h"
#include "config/ConfigureForm.h"
#include "config/ConfigureFormControls.h"
#include "config/ConfigureFormLogic.h"
#include "db/HostRecord.h"
#include "platform/Gbk.h"
#include "ui/GbkQt.h"

namespace kestrel {
namespace {

// Everything read from an edit passes through here, so the configuration and the shared logic get
// GBK and not Qt's Unicode.
std::string GbkText(const QLineEdit* edit) { return GbkFromQString(edit->text()); }

void SetGbkText(QLineEdit* edit, const std::string& gbk) { edit->setText(QStringFromGbk(gbk)); }

}  // namespace

// Handlers reach the task record through this check, so a form shown without one gives an error
// box by way of Guarded, not a null dereference.
const TTaskRecord& TTConfigureForm::Record() const {
  if (TaskRecord == nullptr) throw ConfigError(GBK("配置窗口没有任务记录"));
  return *TaskRecord;
}

// The three waits are read from the up-downs' positions, not from the text of their edits. A
// number typed into an edit is carried into the position by edtExit, when the focus leaves.
TConfigureControls TTConfigureForm::Controls() const {
  TConfigureControls c;
  c.HostIp = GbkText(lbledtHostIp());
  c.HostPort = GbkText(lbledtHostPort());
  c.BakServer = GbkText(lbledtBakServer());
  c.CommTimeOut = udCommTimeOut()->Position();
  c.EntSendedWait = udEntSendedWait()->Position();
  c.NoEntWait = udNoEntWait()->Position();
  c.Request = GbkText(edtrequest());
  c.Response = GbkText(edtresponse());
  c.BD = GbkText(edtbd());
  return c;
}

void TTConfigureForm::FormShow() {
  // Loaded aside, so that a failing load leaves the record and the controls as they were.
  TConfig loaded = *config_;
  try {
    LoadTaskConfig(loaded, Record());
  } catch (...) {
    // The controls are recorded as they stand even though the load failed, because btn1Click
    // passes this state and the flag to ConfirmStep. The rethrow lets Guarded show the error.
    loaded_ = false;
    shown_after_load_ = Controls();
    throw;
  }
  loaded_ = true;
  *config_ = loaded;
  const TConfigureControls c = ControlsFromConfig(*config_);
  SetGbkText(lbledtHostIp(), c.HostIp);
  SetGbkText(lbledtHostPort(), c.HostPort);
  SetGbkText(lbledtBakServer(), c.BakServer);
  udEntSendedWait()->SetPosition(c.EntSendedWait);
  udNoEntWait()->SetPosition(c.NoEntWait);
  udCommTimeOut()->SetPosition(c.CommTimeOut);
  SetGbkText(edtrequest(), c.Request);
  SetGbkText(edtresponse(), c.Response);
  SetGbkText(edtbd(), c.BD);
  // Read back from the widgets, not copied from c, because SetPosition clamps. With a range of 1
  // to 60, a stored 90 is shown as 60, and the snapshot must hold 60 to match what an untouched
  // form returns later.
  shown_after_load_ = Controls();
}

// A null character is the sign for eventFilter to swallow the key.
void TTConfigureForm::edtKeyPress(QLineEdit*, QChar& Key) {
  if (!NumericKeyKept(Key.unicode())) Key = QChar();
}

// SetPosition rewrites the edit's text as well, so after an exit the edit and the position agree
// and the position lies within the range.
void TTConfigureForm::edtExit(QLineEdit* Sender) {
  TUpDown* up_down = UpDownOf(Sender);
  if (up_down == nullptr) return;
  up_down->SetPosition(PositionAfterExit(GbkText(Sender), up_down->Position(),
                                         {up_down->Min(), up_down->Max(), up_down->Position()}));
}

// Directories are chosen only with the "..." buttons.
void TTConfigureForm::edtrequestKeyPress(QLineEdit*, QChar& Key) { Key = QChar(); }
void TTConfigureForm::edtresponseKeyPress(QLineEdit*, QChar& Key) { Key = QChar(); }
void TTConfigureForm::edtbdKeyPress(QLineEdit*, QChar& Key) { Key = QChar(); }

void TTConfigureForm::SelectDirectory(QLineEdit* edit) {
  const QString chosen = shell_.ChooseDirectory(this, QStringLiteral("Select a directory"));
  // An empty choice leaves the old directory in place. setText involves no key press, so the
  // handlers that discard typing do not stop it.
  if (!chosen.isEmpty()) edit->setText(chosen);
}

void TTConfigureForm::btnSelectRequestDirClick() { SelectDirectory(edtrequest()); }
void TTConfigureForm::btnSelectResponseDirClick() { SelectDirectory(edtresponse()); }
void TTConfigureForm::btnSelectBDDirClick() { SelectDirectory(edtbd()); }

// Tests the values now in the controls, which need not have been saved.
void TTConfigureForm::btntestClick() {
  const TConnectionTestResult result =
      TestConnection(Controls(), static_cast<std::int32_t>(TaskNumberOf(Record())));
  Prompt(result.Text, result.Icon);
  QLineEdit* focus = result.Focus == TConnectionTestResult::TFocus::HostIp     ? lbledtHostIp()
                     : result.Focus == TConnectionTestResult::TFocus::HostPort ? lbledtHostPort()
                                                                               : nullptr;
  if (focus != nullptr && focus->isEnabled() && focus->isVisible()) focus->setFocus();
}

// Leaving the question with no returns without closing, so the operator can go on editing.
void TTConfigureForm::btn1Click() {
  switch (ConfirmStep(loaded_, shown_after_load_, Controls())) {
    case TConfirmStep::CloseWithoutSaving:
      reject();
      return;
    case TConfirmStep::AskFirst:
      if (!shell_.Ask(this, QtText(kUnloadedSaveQuestion), QtText("提示"))) return;
      break;
    case TConfirmStep::Save:
      break;
  }
  *config_ = ConfigFromControls(*config_, Controls());
  // Saving comes before accept, so a failing save leaves the dialog open with the entries still in
  // the controls.
  SaveTaskConfig(*config_, Record());
  accept();
}

void TTConfigureForm::btn2Click() { reject(); }

}  // namespace kestrel
