// TTConfigureForm: the dialog in which an operator edits the task settings
// and tests the connection to the AR server. Each showing loads the settings
// from the store; "确定" saves them and closes, "取消" closes without saving.
// The running task keeps what it loaded at start-up.
//
// The handlers carry the form's published names and raise as the form's
// code does; the widget glue calls them and shows what they raise in an
// error box, the dialog staying as it was. Texts cross Qt as Unicode and
// are GBK everywhere else.
//
// Thread safety: a widget of the window thread.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <unordered_map>

#include "config/ConfigureFormControls.h"
#include "config/ConfigureFormLayout.h"
#include "config/ConfigureFormShell.h"
#include "config/TaskConfig.h"
#include "host/HostContract.h"

class QTabWidget;

namespace kestrel {

class TTConfigureForm : public QDialog {
 public:
  explicit TTConfigureForm(QWidget* parent = nullptr,
                           TConfigureShell shell = DefaultConfigureShell());
  ~TTConfigureForm() override;
  TTConfigureForm(const TTConfigureForm&) = delete;
  TTConfigureForm& operator=(const TTConfigureForm&) = delete;

  // The host record: the task number and the way to the database. Set
  // before the form is shown; the host keeps it alive.
  TTaskRecord* TaskRecord = nullptr;
  // The values between the store and the controls.
  TConfig& Config() const { return *config_; }

  // The form's handlers. A key handler discards a key by setting it to 0.
  void FormShow();
  void edtKeyPress(QLineEdit* Sender, QChar& Key);
  void edtExit(QLineEdit* Sender);
  void edtrequestKeyPress(QLineEdit* Sender, QChar& Key);
  void edtresponseKeyPress(QLineEdit* Sender, QChar& Key);
  void edtbdKeyPress(QLineEdit* Sender, QChar& Key);
  void btnSelectRequestDirClick();
  void btnSelectResponseDirClick();
  void btnSelectBDDirClick();
  void btntestClick();
  void btn1Click();
  void btn2Click();

  QTabWidget* PageControl1() const { return page_control_; }
  QFrame* Panel1() const { return Widget<QFrame>(kPanel1); }
  QGroupBox* grpComm() const { return Widget<QGroupBox>(kGrpComm); }
  TLabeledEdit* lbledtHostIp() const { return Widget<TLabeledEdit>(kHostIp); }
  TLabeledEdit* lbledtHostPort() const { return Widget<TLabeledEdit>(kHostPort); }
  TLabeledEdit* lbledtBakServer() const { return Widget<TLabeledEdit>(kBakServer); }
  QPushButton* btntest() const { return Widget<QPushButton>(kTest); }
  QGroupBox* grpZ7z8() const { return Widget<QGroupBox>(kGrpZ7z8); }
  QLineEdit* edtCommTimeOut() const { return Widget<QLineEdit>(kCommTimeOut); }
  TUpDown* udCommTimeOut() const { return Widget<TUpDown>(kCommTimeOutUpDown); }
  QLineEdit* edtEntSendedWait() const { return Widget<QLineEdit>(kEntSendedWait); }
  TUpDown* udEntSendedWait() const { return Widget<TUpDown>(kEntSendedWaitUpDown); }
  QLineEdit* edtNoEntWait() const { return Widget<QLineEdit>(kNoEntWait); }
  TUpDown* udNoEntWait() const { return Widget<TUpDown>(kNoEntWaitUpDown); }
  QLineEdit* edtrequest() const { return Widget<QLineEdit>(kRequest); }
  QPushButton* btnSelectRequestDir() const { return Widget<QPushButton>(kSelectRequestDir); }
  QLineEdit* edtresponse() const { return Widget<QLineEdit>(kResponse); }
  QPushButton* btnSelectResponseDir() const { return Widget<QPushButton>(kSelectResponseDir); }
  QLineEdit* edtbd() const { return Widget<QLineEdit>(kBD); }
  QPushButton* btnSelectBDDir() const { return Widget<QPushButton>(kSelectBDDir); }
  QPushButton* btn1() const { return Widget<QPushButton>(kOk); }
  QPushButton* btn2() const { return Widget<QPushButton>(kCancel); }
  // The widget of a control of the layout table.
  template <class T = QWidget>
  T* Widget(TConfigureControlId id) const {
    return static_cast<T*>(widgets_.at(id));
  }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using KeyHandler = void (TTConfigureForm::*)(QLineEdit*, QChar&);

  void CreateControls();
  void ConnectHandlers();
  const TTaskRecord& Record() const;
  // What the controls hold now.
  TConfigureControls Controls() const;
  TUpDown* UpDownOf(const QLineEdit* edit) const;
  KeyHandler KeyHandlerOf(const QObject* edit) const;
  void SelectDirectory(QLineEdit* edit);
  // A message box of the form: GBK text, caption "提示".
  void Prompt(const std::string& text, TMessageIcon icon);
  // Runs a handler; what it raises is shown as the window framework shows an
  // unhandled error.
  void Guarded(void (TTConfigureForm::*handler)());

  TConfigureShell shell_;
  std::unique_ptr<TConfig> config_;
  // Whether the last load succeeded, and what the controls showed after it
  // (see ConfirmStep).
  bool loaded_ = false;
  TConfigureControls shown_after_load_;

  QTabWidget* page_control_ = nullptr;
  std::unordered_map<TConfigureControlId, QWidget*> widgets_;
  // The row of each control with a handler.
  std::unordered_map<const QObject*, const TConfigureLayoutControl*> rows_;
};

}  // namespace kestrel
