// The form's controls, built from the dialog's layout table, and the glue that routes the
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
#include "config/ConfigureFormLayout.h"
#include "ui/Controls.h"
#include "ui/GbkQt.h"

namespace kestrel {
namespace {

constexpr char16_t kBackspace = 8;

// The character a key press types, as the system's key-press event sees
// it: Ctrl with a letter is its control character; keys that move the focus
// or answer the dialog, and keys without a character, type none.
std::optional<QChar> TypedCharacter(const QKeyEvent& key) {
  // These keys return before the text check at the end, because Tab, Enter and Escape can carry a
  // control character as their text. With no character returned, eventFilter calls no key handler
  // and the dialog handles the key as usual.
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
  // Only the Control bit is tested, so Ctrl+Shift with a letter gives the same character as Ctrl
  // alone. The letter's place in the alphabet is the code: Ctrl+C gives 3, Ctrl+V gives 22, and
  // Ctrl+H gives 8, the same as Backspace. Key handlers therefore see shortcuts as characters
  // below 32 and can discard them like any other key.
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
  setWindowTitle(QtText(kConfigureFormCaption));
  // Set before the controls exist, because each label takes its size from its text in adjustSize
  // while it is being created.
  setFont(FormFont());
  // A dialog without a parent opens centred on the screen.
  setFixedSize(kConfigureFormWidth, kConfigureFormHeight);
  // The controls must exist before the handlers are connected: ConnectHandlers finds each widget
  // by id in the map that CreateControls fills, and at() throws for an id that is not there.
  CreateControls();
  ConnectHandlers();
}

TTConfigureForm::~TTConfigureForm() = default;

// Builds the widgets in one pass over the layout table. A row finds its container, and an up-down
// its edit, among the widgets already made, so those rows must stand earlier in the table;
// otherwise at() throws and the form is not built. Qt parents own the widgets, so the maps hold
// plain pointers that are never deleted here.
void TTConfigureForm::CreateControls() {
  page_control_ = new QTabWidget(this);
  page_control_->setObjectName(QStringLiteral("PageControl1"));
  page_control_->setDocumentMode(true);  // flat tabs
  page_control_->setGeometry(0, 0, kConfigureFormWidth, kConfigureFormHeight);
  // Made without a parent, since addTab hands the page over to the tab widget, which then owns it.
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheet1"));
  page_control_->addTab(page, QtText(kConfigurePageCaption));

  for (const TConfigureLayoutControl& row : ConfigureFormLayout()) {
    QWidget* parent = row.Container == kNoControlId ? page : widgets_.at(row.Container);
    const TConfigureRect& r = row.Place;
    const QRect place(r.Left, r.Top, r.Width, r.Height);
    QWidget* widget = nullptr;
    switch (row.Kind) {
      case TConfigureControlKind::Panel: {
        auto* panel = new QFrame(parent);
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        panel->setGeometry(place);
        widget = panel;
        break;
      }
      case TConfigureControlKind::Group:
        widget = new QGroupBox(QtText(row.Caption), parent);
        widget->setGeometry(place);
        break;
      case TConfigureControlKind::Label:
        widget = new QLabel(QtText(row.Caption), parent);
        // A label uses only the left and top of its rectangle; its width and height come from the
        // caption.
        widget->move(place.topLeft());
        widget->adjustSize();
        break;
      case TConfigureControlKind::LabeledEdit: {
        auto* edit = new TLabeledEdit(parent, QtText(row.Caption));
        edit->Place(r.Left, r.Top, r.Width, r.Height);
        widget = edit;
        break;
      }
      case TConfigureControlKind::Edit:
        widget = new QLineEdit(parent);
        widget->setGeometry(place);
        break;
      case TConfigureControlKind::UpDown: {
        // The cast is unchecked, so Associate must name a row that made a line edit. An up-down
        // row must also carry a Range, which is dereferenced just below.
        auto* edit = static_cast<QLineEdit*>(widgets_.at(row.Associate));
        auto* up_down =
            new TUpDown(parent, edit, row.Range->Min, row.Range->Max, row.Range->Initial);
        up_down->PlaceBesideAssociate(r.Width);
        widget = up_down;
        break;
      }
      case TConfigureControlKind::Button: {
        auto* button = new QPushButton(QtText(row.Caption), parent);
        button->setGeometry(place);
        button->setAutoDefault(false);  // Enter in an edit presses no button
        widget = button;
        break;
      }
    }
    widget->setObjectName(QString::fromLatin1(row.Name));
    if (row.Id != kNoControlId) widgets_.emplace(row.Id, widget);
    // The address of the row is kept, not a copy, so the table must outlive the form. A row with a
    // handler also needs an id, because ConnectHandlers looks its widget up by id.
    if (row.Handler != TConfigureHandler::None) rows_.emplace(widget, &row);
  }
  btn1()->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  btn2()->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
}

// Splits the rows by the kind of their handler. A click handler is connected to the button's
// signal and so must belong to a Button row, as the cast is unchecked; any other handler makes the
// form an event filter of its widget, and eventFilter finds the handler again through rows_.
void TTConfigureForm::ConnectHandlers() {
  for (const TConfigureLayoutControl& row : ConfigureFormLayout()) {
    if (row.Handler == TConfigureHandler::None) continue;
    QWidget* widget = widgets_.at(row.Id);
    if (auto click = ClickHandlerOf<TTConfigureForm>(row.Handler)) {
      QObject::connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, this,
                       [this, click] { Guarded(click); });
    } else {
      widget->installEventFilter(this);  // after the up-downs' own filters, so it runs first
    }
  }
}

// Null both for an object without a row and for one whose handler is not a key handler;
// eventFilter passes such an object's events straight on.
TTConfigureForm::KeyHandler TTConfigureForm::KeyHandlerOf(const QObject* edit) const {
  const auto row = rows_.find(edit);
  return row == rows_.end() ? nullptr
                            : kestrel::KeyHandlerOf<TTConfigureForm>(row->second->Handler);
}

// Goes from the edit to its row, then from the row's id to the up-down that shows its position in
// that edit. An edit without a handler has no entry in rows_ and gives null too.
TUpDown* TTConfigureForm::UpDownOf(const QLineEdit* edit) const {
  const auto row = rows_.find(edit);
  if (row == rows_.end()) return nullptr;
  const TConfigureLayoutControl* up_down = UpDownShowing(row->second->Id);
  return up_down == nullptr ? nullptr : Widget<TUpDown>(up_down->Id);
}

void TTConfigureForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window restored from a minimised state is not shown anew.
  if (!event->spontaneous()) Guarded(&TTConfigureForm::FormShow);
}

// The key handler gets the typed character by reference and may null it. Events other than a
// discarded key go on to the base class, so a kept character still reaches the edit.
bool TTConfigureForm::eventFilter(QObject* watched, QEvent* event) {
  const KeyHandler key_handler = KeyHandlerOf(watched);
  if (key_handler == nullptr) return QDialog::eventFilter(watched, event);
  auto* edit = static_cast<QLineEdit*>(watched);
  if (event->type() == QEvent::KeyPress) {
    if (std::optional<QChar> typed = TypedCharacter(*static_cast<QKeyEvent*>(event))) {
      (this->*key_handler)(edit, *typed);
      // Returning true ends the key press before the edit sees it. With edtrequestKeyPress as the
      // handler, typing "a" nulls the character and the text stays as it was.
      if (typed->isNull()) return true;
    }
  } else if (event->type() == QEvent::FocusOut && UpDownOf(edit) != nullptr) {
    // Focus leaving the window (a message box, another application) is no
    // exit from the edit.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // Moving to another control with Tab or the mouse counts as an exit, while a half-typed number
    // survives a switch to another window and back.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) edtExit(edit);
  }
  return QDialog::eventFilter(watched, event);
}

// The handlers close the dialog as their last step, so one that throws earlier leaves it open
// behind the error box. The message is decoded as GBK, the encoding ConfigError carries.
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
