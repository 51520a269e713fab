/*
 * Both controls lay themselves out in the coordinates of the parent they are given. TUpDown keeps
 * a position within a range and mirrors it into its edit. The arrow buttons and the edit's Up and
 * Down keys, caught by an event filter, both end in Step, which reads the edit back before it
 * calls SetPosition. A number typed into the edit leaves the position unchanged until Step or a
 * caller's SetPosition takes it over.
 */
#include "config/ConfigureFormControls.h"

#include <QKeyEvent>
#include <QToolButton>
#include <algorithm>
#include <optional>

#include "common/Trim.h"
#include "db/IntegerText.h"
#include "ui/GbkQt.h"

namespace kestrel {
namespace {
constexpr int kLabelSpacing = 3;

QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType arrow) {
  auto* button = new QToolButton(parent);
  button->setArrowType(arrow);
  button->setAutoRepeat(true);
  button->setFocusPolicy(Qt::NoFocus);  // the edit keeps the focus, as with the system's up-down
  return button;
}
}  // namespace

TLabeledEdit::TLabeledEdit(QWidget* parent, const QString& label)
    : QLineEdit(parent), label_(new QLabel(label, parent)) {
  label_->setBuddy(this);
}

void TLabeledEdit::Place(int left, int top, int width, int height) {
  setGeometry(left, top, width, height);
  const int label_height = label_->sizeHint().height();
  label_->setGeometry(left, top - kLabelSpacing - label_height, label_->sizeHint().width(),
                      label_height);
}

TUpDown::TUpDown(QWidget* parent, QLineEdit* associate, int min, int max, int position)
    : QWidget(parent),
      associate_(associate),
      min_(min),
      max_(max),
      position_(min),
      up_(MakeArrow(this, Qt::UpArrow)),
      down_(MakeArrow(this, Qt::DownArrow)) {
  QObject::connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  QObject::connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
  associate_->installEventFilter(this);
  // Comes last because it clamps with min_ and max_ and writes to the edit; std::clamp requires
  // that min is not above max.
  SetPosition(position);
}

void TUpDown::SetPosition(int position) {
  position_ = std::clamp(position, min_, max_);
  associate_->setText(QString::number(position_));
}

void TUpDown::PlaceBesideAssociate(int width) {
  const QRect edit = associate_->geometry();
  // QRect::right() is left + width - 1, hence the + 1: an edit at 150 with width 60 has right()
  // 209, and the arrows start at 210.
  setGeometry(edit.right() + 1, edit.top(), width, edit.height());
  const int half = edit.height() / 2;
  up_->setGeometry(0, 0, width, half);
  down_->setGeometry(0, half, width, edit.height() - half);
}

void TUpDown::Step(int delta) {
  const std::optional<std::int32_t> shown = TryStrToInt(Trim(GbkFromQString(associate_->text())));
  // With the range 15 to 60 and position 20, an edit showing 30 steps up to 31, while one showing
  // 5 is ignored and gives 21. From 60 a step up makes 61, which SetPosition clamps back to 60.
  const int from = shown && *shown >= min_ && *shown <= max_ ? *shown : position_;
  SetPosition(from + delta);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == associate_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      if (key->key() == Qt::Key_Up) {
        Step(1);
        return true;
      }
      if (key->key() == Qt::Key_Down) {
        Step(-1);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kestrel
