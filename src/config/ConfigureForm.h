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
#include <memory>

#include "config/ConfigureFormShell.h"
#include "config/TaskConfig.h"
#include "host/HostContract.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QFrame;

namespace kestrel {

class TLabeledEdit;
class TUpDown;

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
  QFrame* Panel1() const { return panel1_; }
  QGroupBox* grpComm() const { return grp_comm_; }
  TLabeledEdit* lbledtHostIp() const { return host_ip_; }
  TLabeledEdit* lbledtHostPort() const { return host_port_; }
  TLabeledEdit* lbledtBakServer() const { return bak_server_; }
  QPushButton* btntest() const { return btn_test_; }
  QGroupBox* grpZ7z8() const { return grp_other_; }
  QLineEdit* edtCommTimeOut() const { return edt_comm_time_out_; }
  TUpDown* udCommTimeOut() const { return ud_comm_time_out_; }
  QLineEdit* edtEntSendedWait() const { return edt_ent_sended_wait_; }
  TUpDown* udEntSendedWait() const { return ud_ent_sended_wait_; }
  QLineEdit* edtNoEntWait() const { return edt_no_ent_wait_; }
  TUpDown* udNoEntWait() const { return ud_no_ent_wait_; }
  QLineEdit* edtrequest() const { return edt_request_; }
  QPushButton* btnSelectRequestDir() const { return btn_select_request_dir_; }
  QLineEdit* edtresponse() const { return edt_response_; }
  QPushButton* btnSelectResponseDir() const { return btn_select_response_dir_; }
  QLineEdit* edtbd() const { return edt_bd_; }
  QPushButton* btnSelectBDDir() const { return btn_select_bd_dir_; }
  QPushButton* btn1() const { return btn1_; }
  QPushButton* btn2() const { return btn2_; }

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
  QFrame* panel1_ = nullptr;
  QGroupBox* grp_comm_ = nullptr;
  TLabeledEdit* host_ip_ = nullptr;
  TLabeledEdit* host_port_ = nullptr;
  TLabeledEdit* bak_server_ = nullptr;
  QPushButton* btn_test_ = nullptr;
  QGroupBox* grp_other_ = nullptr;
  QLineEdit* edt_comm_time_out_ = nullptr;
  TUpDown* ud_comm_time_out_ = nullptr;
  QLineEdit* edt_ent_sended_wait_ = nullptr;
  TUpDown* ud_ent_sended_wait_ = nullptr;
  QLineEdit* edt_no_ent_wait_ = nullptr;
  TUpDown* ud_no_ent_wait_ = nullptr;
  QLineEdit* edt_request_ = nullptr;
  QPushButton* btn_select_request_dir_ = nullptr;
  QLineEdit* edt_response_ = nullptr;
  QPushButton* btn_select_response_dir_ = nullptr;
  QLineEdit* edt_bd_ = nullptr;
  QPushButton* btn_select_bd_dir_ = nullptr;
  QPushButton* btn1_ = nullptr;
  QPushButton* btn2_ = nullptr;
};

}  // namespace kestrel
