/*
 * Keeps each child's alignment as a dynamic property on the widget and lays children out from it.
 * SetAlign stores the value and realigns a TPanel or TForm parent at once; both classes also
 * realign when resized, before OnResize runs. AlignControls looks at direct children only and cuts
 * their rectangles from one shrinking remainder.
 */
#include "ui/Controls.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>

namespace kestrel {
namespace {
constexpr const char* kAlignProperty = "kestrelAlign";
}  // namespace

void SetAlign(QWidget* control, TAlign align) {
  control->setProperty(kAlignProperty, static_cast<int>(align));
  if (QWidget* parent = control->parentWidget()) {
    if (auto* panel = dynamic_cast<TPanel*>(parent)) panel->Realign();
    if (auto* form = dynamic_cast<TForm*>(parent)) form->Realign();
  }
}

TAlign GetAlign(const QWidget* control) {
  // Without the property the QVariant is invalid, so a widget SetAlign never touched reads as
  // alNone and no pass places it.
  const QVariant v = control->property(kAlignProperty);
  return v.isValid() ? static_cast<TAlign>(v.toInt()) : TAlign::alNone;
}

void AlignControls(QWidget* parent, const QRect& client) {
  QRect rest = client;
  const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // Separate passes set the precedence whatever the child order. In a client 100 high, a top child
  // of 20 takes 0 to 19, a bottom child of 30 takes 70 to 99, and the client child gets the 50
  // between.
  for (const TAlign pass : {TAlign::alTop, TAlign::alBottom, TAlign::alClient}) {
    for (QWidget* child : children) {
      // isHidden, unlike !isVisible, stays false for children of a form not yet shown, so they are
      // laid out beforehand.
      if (child->isWindow() || child->isHidden() || GetAlign(child) != pass) continue;
      switch (pass) {
        case TAlign::alTop: {
          const int h = std::min(child->height(), std::max(0, rest.height()));
          child->setGeometry(rest.left(), rest.top(), rest.width(), h);
          rest.setTop(rest.top() + h);
          break;
        }
        case TAlign::alBottom: {
          const int h = std::min(child->height(), std::max(0, rest.height()));
          // QRect::bottom() is top + height - 1, hence the + 1.
          child->setGeometry(rest.left(), rest.bottom() + 1 - h, rest.width(), h);
          rest.setBottom(rest.bottom() - h);
          break;
        }
        default:
          child->setGeometry(rest.left(), rest.top(), rest.width(), std::max(0, rest.height()));
          break;
      }
    }
  }
}

TPanel::TPanel(QWidget* parent) : QFrame(parent) { setFrameStyle(QFrame::NoFrame); }

void TPanel::SetBorderWidth(int pixels) {
  // The margins shrink contentsRect(), which ClientRect returns, so the children must be placed
  // again.
  setContentsMargins(pixels, pixels, pixels, pixels);
  Realign();
}

void TPanel::SetBevelLowered(bool lowered) {
  setFrameStyle(lowered ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
  setLineWidth(1);
  Realign();
}

void TPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Realign();
  if (OnResize) OnResize();
}

TForm::TForm(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
  setFont(FormFont());
}

void TForm::CentreOnDesktop() {
  if (!isWindow()) return;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = rect();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
}

void TForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Realign();
  if (OnResize) OnResize();
}

QFont FormFont() {
  QFont font;
  font.setFamilies(
      {QStringLiteral("SimSun"), QString::fromUtf8("宋体"), QStringLiteral("WenQuanYi Micro Hei")});
  font.setPointSize(9);
  return font;
}

}  // namespace kestrel
