// The form's handlers: loading and saving the settings, the numeric and
// directory edits, the folder browsers and the connection test.
#include <QLineEdit>
#include <optional>

#include "common/Trim.h"
#include "config/ConfigError.h"
#include "config/ConfigureForm.h"
#include "config/ConfigureFormControls.h"
#include "db/HostRecord.h"
#include "db/IntegerText.h"
#include "messaging/U_Q7Communication.h"
#include "platform/Gbk.h"
#include "ui/GbkQt.h"

namespace kestrel {
namespace {

constexpr std::int32_t kPortWhenNotANumber = 998;

std::string GbkText(const QLineEdit* edit) { return GbkFromQString(edit->text()); }

void SetGbkText(QLineEdit* edit, const std::string& gbk) { edit->setText(QStringFromGbk(gbk)); }

}  // namespace

const TTaskRecord& TTConfigureForm::Record() const {
  if (TaskRecord == nullptr) throw ConfigError(GBK("配置窗口没有任务记录"));
  return *TaskRecord;
}

void TTConfigureForm::FormShow() {
  // Loaded aside, so that a failing load leaves the record and the controls as they were.
  TConfig loaded = *config_;
  LoadTaskConfig(loaded, Record());
  *config_ = loaded;
  SetGbkText(host_ip_, config_->ARIP);
  host_port_->setText(QString::number(config_->ARPort));
  SetGbkText(bak_server_, config_->BakServer);
  ud_ent_sended_wait_->SetPosition(config_->iReqSendedWait);
  ud_no_ent_wait_->SetPosition(config_->iNoReqWait);
  ud_comm_time_out_->SetPosition(config_->iTimeOut);
  SetGbkText(edt_request_, config_->RequestFileDire);
  SetGbkText(edt_response_, config_->ResponseFileDire);
  SetGbkText(edt_bd_, config_->BDFileDire);
}

void TTConfigureForm::edtKeyPress(QLineEdit*, QChar& Key) {
  const bool digit = Key >= QLatin1Char('0') && Key <= QLatin1Char('9');
  if (!digit && Key != QChar(u'\b')) Key = QChar();
}

void TTConfigureForm::edtExit(QLineEdit* Sender) {
  TUpDown* up_down = UpDownOf(Sender);
  if (up_down == nullptr) return;
  const std::optional<std::int32_t> typed = TryStrToInt(GbkText(Sender));
  up_down->SetPosition(typed.value_or(up_down->Position()));
}

// Directories are chosen only with the "..." buttons.
void TTConfigureForm::edtrequestKeyPress(QLineEdit*, QChar& Key) { Key = QChar(); }
void TTConfigureForm::edtresponseKeyPress(QLineEdit*, QChar& Key) { Key = QChar(); }
void TTConfigureForm::edtbdKeyPress(QLineEdit*, QChar& Key) { Key = QChar(); }

void TTConfigureForm::SelectDirectory(QLineEdit* edit) {
  const QString chosen = shell_.ChooseDirectory(this, QStringLiteral("Select a directory"));
  if (!chosen.isEmpty()) edit->setText(chosen);
}

void TTConfigureForm::btnSelectRequestDirClick() { SelectDirectory(edt_request_); }
void TTConfigureForm::btnSelectResponseDirClick() { SelectDirectory(edt_response_); }
void TTConfigureForm::btnSelectBDDirClick() { SelectDirectory(edt_bd_); }

void TTConfigureForm::btntestClick() {
  const std::string address = Trim(GbkText(host_ip_));
  if (address.empty()) {
    Prompt(GBK("请配置分仓AR的IP地址！"), TMessageIcon::None);
    if (host_ip_->isEnabled() && host_ip_->isVisible()) host_ip_->setFocus();
    return;
  }
  const std::int32_t port = TryStrToInt(Trim(GbkText(host_port_))).value_or(0);
  if (port == 0) {
    Prompt(GBK("请正确配置分仓AR的侦听端口！"), TMessageIcon::None);
    if (host_port_->isEnabled() && host_port_->isVisible()) host_port_->setFocus();
    return;
  }
  TQ7Comm comm(static_cast<std::int32_t>(TaskNumberOf(Record())), ud_comm_time_out_->Position(),
               true);
  const std::string server = address + ":" + std::to_string(port);
  const std::string backup = Trim(GbkText(bak_server_));
  const std::string shown = backup.empty() ? server : server + ";" + backup;
  std::string error_text;
  const bool connected = comm.Connect(server, backup, error_text);
  comm.Disconnect();
  if (connected) {
    Prompt(GBK("连接成功[") + shown + "]!", TMessageIcon::Information);
  } else {
    Prompt(GBK("连接失败[") + shown + "]:" + error_text + "!", TMessageIcon::Warning);
  }
}

void TTConfigureForm::btn1Click() {
  config_->ARIP = GbkText(host_ip_);  // as typed
  config_->ARPort = TryStrToInt(GbkText(host_port_)).value_or(kPortWhenNotANumber);
  config_->BakServer = GbkText(bak_server_);
  config_->iNoReqWait = ud_no_ent_wait_->Position();
  config_->iReqSendedWait = ud_ent_sended_wait_->Position();
  config_->iTimeOut = ud_comm_time_out_->Position();
  config_->RequestFileDire = GbkText(edt_request_);
  config_->ResponseFileDire = GbkText(edt_response_);
  config_->BDFileDire = GbkText(edt_bd_);
  SaveTaskConfig(*config_, Record());
  accept();
}

void TTConfigureForm::btn2Click() { reject(); }

}  // namespace kestrel
