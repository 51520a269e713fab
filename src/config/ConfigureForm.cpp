// The form's controls and their layout, and the glue that routes the
// widgets' events to the handlers.
#include "config/ConfigureForm.h"

#include <QFocusEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <exception>
#include <optional>

#include "config/ConfigureFormControls.h"
#include "ui/Controls.h"
#include "ui/GbkQt.h"

namespace kestrel {
namespace {

constexpr int kFormWidth = 554;
constexpr int kFormHeight = 361;
constexpr int kEditHeight = 21;
constexpr int kUpDownWidth = 17;
constexpr char16_t kBackspace = 8;

QLabel* AddLabel(QWidget* parent, const char* caption, int left, int top) {
  auto* label = new QLabel(QtText(caption), parent);
  label->move(left, top);
  label->adjustSize();
  return label;
}

QPushButton* AddButton(QWidget* parent, const char* name, const char* caption, QRect geometry) {
  auto* button = new QPushButton(QtText(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  button->setAutoDefault(false);  // Enter in an edit presses no button
  return button;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, QRect geometry) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(geometry);
  return edit;
}

TUpDown* AddUpDown(QWidget* parent, const char* name, QLineEdit* edit, TUpDownRange range) {
  auto* up_down = new TUpDown(parent, edit, range.Min, range.Max, range.Initial);
  up_down->setObjectName(QString::fromLatin1(name));
  up_down->PlaceBesideAssociate(kUpDownWidth);
  return up_down;
}

// The character a key press types, as the system's key-press event sees
// it: Ctrl with a letter is its control character; keys that move the focus
// or answer the dialog, and keys without a character, type none.
std::optional<QChar> TypedCharacter(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      return std::nullopt;
    case Qt::Key_Backspace:
      return QChar(kBackspace);
    default:
      break;
  }
  if ((key.modifiers() & Qt::ControlModifier) && key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z) {
    return QChar(static_cast<char16_t>(key.key() - Qt::Key_A + 1));
  }
  if (key.text().isEmpty()) return std::nullopt;
  return key.text().front();
}

}  // namespace

TTConfigureForm::TTConfigureForm(QWidget* parent, TConfigureShell shell)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      shell_(std::move(shell)),
      config_(std::make_unique<TConfig>()) {
  setObjectName(QStringLiteral("TConfigureForm"));
  setWindowTitle(QtText("鹰隼配置窗口"));
  setFont(FormFont());
  setFixedSize(kFormWidth, kFormHeight);  // a dialog without a parent opens centred on the screen
  CreateControls();
  ConnectHandlers();
}

TTConfigureForm::~TTConfigureForm() = default;

void TTConfigureForm::CreateControls() {
  page_control_ = new QTabWidget(this);
  page_control_->setObjectName(QStringLiteral("PageControl1"));
  page_control_->setDocumentMode(true);  // flat tabs
  page_control_->setGeometry(0, 0, kFormWidth, kFormHeight);
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheet1"));
  page_control_->addTab(page, QtText("基础设置"));

  panel1_ = new QFrame(page);
  panel1_->setObjectName(QStringLiteral("Panel1"));
  panel1_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel1_->setGeometry(4, 4, 546, 92);

  grp_comm_ = new QGroupBox(QtText("通讯参数"), panel1_);
  grp_comm_->setObjectName(QStringLiteral("grpComm"));
  grp_comm_->setGeometry(6, 4, 534, 82);
  host_ip_ = new TLabeledEdit(grp_comm_, QtText("连接地址(主):"));
  host_ip_->setObjectName(QStringLiteral("lbledtHostIp"));
  host_ip_->Place(16, 46, 140, kEditHeight);
  host_port_ = new TLabeledEdit(grp_comm_, QtText("连接端口(主):"));
  host_port_->setObjectName(QStringLiteral("lbledtHostPort"));
  host_port_->Place(172, 46, 80, kEditHeight);
  bak_server_ = new TLabeledEdit(grp_comm_, QtText("连接地址(备):"));
  bak_server_->setObjectName(QStringLiteral("lbledtBakServer"));
  bak_server_->Place(268, 46, 140, kEditHeight);
  btn_test_ = AddButton(grp_comm_, "btntest", "测试连接", QRect(428, 43, 90, 27));

  grp_other_ = new QGroupBox(QtText("其他参数设置"), page);
  grp_other_->setObjectName(QStringLiteral("grpZ7z8"));
  grp_other_->setGeometry(4, 100, 546, 196);

  AddLabel(grp_other_, "通讯超时时间(秒)", 16, 27);
  edt_comm_time_out_ = AddEdit(grp_other_, "edtCommTimeOut", QRect(150, 24, 60, kEditHeight));
  ud_comm_time_out_ = AddUpDown(grp_other_, "udCommTimeOut", edt_comm_time_out_, kCommTimeOutRange);

  AddLabel(grp_other_, "每笔请求发送后，等待", 16, 55);
  edt_ent_sended_wait_ = AddEdit(grp_other_, "edtEntSendedWait", QRect(150, 52, 60, kEditHeight));
  ud_ent_sended_wait_ =
      AddUpDown(grp_other_, "udEntSendedWait", edt_ent_sended_wait_, kEntSendedWaitRange);
  AddLabel(grp_other_, "毫秒", 234, 55);

  AddLabel(grp_other_, "没有任何请求时，等待", 16, 83);
  edt_no_ent_wait_ = AddEdit(grp_other_, "edtNoEntWait", QRect(150, 80, 60, kEditHeight));
  ud_no_ent_wait_ = AddUpDown(grp_other_, "udNoEntWait", edt_no_ent_wait_, kNoEntWaitRange);
  AddLabel(grp_other_, "毫秒", 234, 83);

  const auto add_directory = [this](const char* label, const char* edit_name,
                                    const char* button_name, int top, QLineEdit*& edit,
                                    QPushButton*& button) {
    AddLabel(grp_other_, label, 16, top + 3);
    edit = AddEdit(grp_other_, edit_name, QRect(110, top, 380, kEditHeight));
    button = AddButton(grp_other_, button_name, "...", QRect(494, top, 30, kEditHeight));
  };
  add_directory("请求文件目录：", "edtrequest", "btnSelectRequestDir", 114, edt_request_,
                btn_select_request_dir_);
  add_directory("应答文件目录：", "edtresponse", "btnSelectResponseDir", 142, edt_response_,
                btn_select_response_dir_);
  add_directory("标的文件目录：", "edtbd", "btnSelectBDDir", 170, edt_bd_, btn_select_bd_dir_);

  // Above the page's bottom edge: the tabs take their height off the form's 361.
  btn1_ = AddButton(page, "btn1", "确定", QRect(360, 300, 90, 27));
  btn1_->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  btn2_ = AddButton(page, "btn2", "取消", QRect(460, 300, 90, 27));
  btn2_->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
}

void TTConfigureForm::ConnectHandlers() {
  const auto on_click = [this](QPushButton* button, void (TTConfigureForm::*handler)()) {
    QObject::connect(button, &QPushButton::clicked, this, [this, handler] { Guarded(handler); });
  };
  on_click(btn_test_, &TTConfigureForm::btntestClick);
  on_click(btn_select_request_dir_, &TTConfigureForm::btnSelectRequestDirClick);
  on_click(btn_select_response_dir_, &TTConfigureForm::btnSelectResponseDirClick);
  on_click(btn_select_bd_dir_, &TTConfigureForm::btnSelectBDDirClick);
  on_click(btn1_, &TTConfigureForm::btn1Click);
  on_click(btn2_, &TTConfigureForm::btn2Click);
  for (QLineEdit* edit : {edt_comm_time_out_, edt_ent_sended_wait_, edt_no_ent_wait_, edt_request_,
                          edt_response_, edt_bd_}) {
    edit->installEventFilter(this);
  }
}

TTConfigureForm::KeyHandler TTConfigureForm::KeyHandlerOf(const QObject* edit) const {
  if (edit == edt_comm_time_out_ || edit == edt_ent_sended_wait_ || edit == edt_no_ent_wait_) {
    return &TTConfigureForm::edtKeyPress;
  }
  if (edit == edt_request_) return &TTConfigureForm::edtrequestKeyPress;
  if (edit == edt_response_) return &TTConfigureForm::edtresponseKeyPress;
  if (edit == edt_bd_) return &TTConfigureForm::edtbdKeyPress;
  return nullptr;
}

TUpDown* TTConfigureForm::UpDownOf(const QLineEdit* edit) const {
  for (TUpDown* up_down : {ud_comm_time_out_, ud_ent_sended_wait_, ud_no_ent_wait_}) {
    if (up_down->Associate() == edit) return up_down;
  }
  return nullptr;
}

void TTConfigureForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window restored from a minimised state is not shown anew.
  if (!event->spontaneous()) Guarded(&TTConfigureForm::FormShow);
}

bool TTConfigureForm::eventFilter(QObject* watched, QEvent* event) {
  const KeyHandler key_handler = KeyHandlerOf(watched);
  if (key_handler == nullptr) return QDialog::eventFilter(watched, event);
  auto* edit = static_cast<QLineEdit*>(watched);
  if (event->type() == QEvent::KeyPress) {
    if (std::optional<QChar> typed = TypedCharacter(*static_cast<QKeyEvent*>(event))) {
      (this->*key_handler)(edit, *typed);
      if (typed->isNull()) return true;
    }
  } else if (event->type() == QEvent::FocusOut && UpDownOf(edit) != nullptr) {
    // Focus leaving the window (a message box, another application) is no
    // exit from the edit.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) edtExit(edit);
  }
  return QDialog::eventFilter(watched, event);
}

void TTConfigureForm::Guarded(void (TTConfigureForm::*handler)()) {
  try {
    (this->*handler)();
  } catch (const std::exception& e) {
    shell_.ShowMessage(this, QStringFromGbk(e.what()), QGuiApplication::applicationDisplayName(),
                       TMessageIcon::Error);
  }
}

void TTConfigureForm::Prompt(const std::string& text, TMessageIcon icon) {
  shell_.ShowMessage(this, QStringFromGbk(text), QtText("提示"), icon);
}

}  // namespace kestrel
