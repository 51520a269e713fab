/*
 * Connects the toolkit-free graph to Qt widgets. SetImage names the image control, whose mouse
 * moves and pop-up menu then lead into map_, while the graph calls back through the TMonitorImage
 * overrides for size, picture, font and repaint. A resize of an ancestor reaches the graph through
 * a handler that HookParent puts in front of the one already there. Menu clicks travel as tags to
 * MenuClick, and changed captions or checks come back through MenuChanged. The handlers capture
 * this, so they have to be taken off before the view goes.
 */
#include "monitor/MonitorMapView.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

#include "monitor/ImageControl.h"
#include "monitor/MonitorHelpForm.h"
#include "ui/Controls.h"
#include "ui/GbkQt.h"

namespace kestrel {
namespace {

// The system's font at 8 points, as the original's "Default" font, unless
// five digits of it do not fit left of the axis: then its condensed face,
// then smaller sizes of that.
QFont GraphFont() {
  QFont font = QGuiApplication::font();
  font.setPointSize(8);
  font.setStyleStrategy(QFont::NoAntialias);
  const auto fits = [](const QFont& candidate) {
    return QFontMetrics(candidate).horizontalAdvance(QString::fromLatin1(kWidestAxisLabel)) <=
           kAxisLabelRoom;
  };
  if (fits(font)) return font;
  font.setStretch(QFont::Condensed);
  // The search starts at the pixel height of the condensed face and goes down one pixel at a time
  // until the widest label fits. With a height of 13 it tries 13, 12 and so on to 7; if 7 is still
  // too wide, that size is used as it is.
  for (int pixels = QFontMetrics(font).height(); !fits(font) && pixels > 6; --pixels) {
    font.setPixelSize(pixels);
  }
  return font;
}

// ImageOf yields an image over the buffer's own pixels, so copy() detaches it from the local
// buffer, which ends with this function.
QIcon IconOf(const TPixelBuffer& swatch) {
  TPixelBuffer copy = swatch;
  return QIcon(QPixmap::fromImage(ImageOf(copy).copy()));
}

// "description|pattern" as Qt writes a name filter.
QString QtFilter(const std::string& filter) {
  // "JPEG|*.jpg" becomes "JPEG (*.jpg)"; a filter without a bar is passed on whole.
  const std::size_t bar = filter.find('|');
  if (bar == std::string::npos) return QStringFromGbk(filter);
  return QStringFromGbk(filter.substr(0, bar)) + " (" + QStringFromGbk(filter.substr(bar + 1)) +
         ")";
}

}  // namespace

TQtFontDrawer::TQtFontDrawer() : font_(GraphFont()), metrics_(font_) {}

int TQtFontDrawer::TextWidth(const std::string& text) const {
  return metrics_.horizontalAdvance(QStringFromGbk(text));
}

int TQtFontDrawer::TextHeight() const { return metrics_.height(); }

void TQtFontDrawer::DrawString(TPixelBuffer& picture, int x, int y, const std::string& text,
                               TColour colour) {
  QImage image = ImageOf(picture);
  if (image.isNull()) return;
  QPainter painter(&image);
  painter.setFont(font_);
  painter.setPen(QColor::fromRgb(colour));
  // y is the top of the text, while drawText wants the baseline; the ascent is the distance
  // between them.
  painter.drawText(x, y + metrics_.ascent(), QStringFromGbk(text));
}

TMonitorMapView::TMonitorMapView(QObject* owner)
    : QObject(owner),
      menu_(std::make_unique<QMenu>()),
      help_(std::make_unique<TMonitorHelpForm>()) {
  map_.SetShell(DefaultShell());
  RebuildMenu();
}

// The hooks on other widgets go first, as they call into map_. image_ is a QPointer and reads null
// when the control was destroyed earlier, which skips the handlers that went with it.
TMonitorMapView::~TMonitorMapView() {
  UnhookParent();
  if (image_ != nullptr) {
    image_->OnMouseMove = nullptr;
    image_->SetPopupMenu(nullptr);
  }
  map_.SetImage(nullptr);
}

void TMonitorMapView::SetImage(TImage* image) {
  UnhookParent();
  if (image_ != nullptr) {
    image_->OnMouseMove = nullptr;
    image_->SetPopupMenu(nullptr);
  }
  image_ = image;
  owner_form_ = nullptr;
  map_.SetImage(image == nullptr ? nullptr : this);
  if (image == nullptr) return;
  image->OnMouseMove = [this](int x, int y) { map_.ImageMouseMove(x, y); };
  image->SetPopupMenu(menu_.get());
  QWidget* parent = image->parentWidget();
  if (parent == nullptr) return;
  // Two separate searches go up from the parent: this one for the form whose visibility
  // OwnerHidden reports, the later one for the nearest widget with a resize handler, which may be
  // a panel inside that form. Without a TForm the top-level window counts as the owner.
  for (QWidget* w = parent; w != nullptr; w = w->parentWidget()) {
    if (dynamic_cast<TForm*>(w) != nullptr) {
      owner_form_ = w;
      break;
    }
  }
  if (owner_form_ == nullptr && image->window() != image) owner_form_ = image->window();
  for (QWidget* w = parent; w != nullptr; w = w->parentWidget()) {
    if (dynamic_cast<TResizeNotifier*>(w) != nullptr) {
      HookParent(w);
      break;
    }
  }
}

// The previous handler is moved aside and run after the graph's own, so the graph has been told of
// the resize by then. There is room for one hooked parent; SetImage unhooks the old one first, or
// its handler would be lost.
void TMonitorMapView::HookParent(QWidget* parent) {
  auto* notifier = dynamic_cast<TResizeNotifier*>(parent);
  hooked_parent_ = parent;
  hooked_notifier_ = notifier;
  previous_resize_ = std::move(notifier->OnResize);
  notifier->OnResize = [this] {
    map_.ParentResize();
    if (previous_resize_) previous_resize_();
  };
}

void TMonitorMapView::UnhookParent() {
  // hooked_notifier_ is a plain pointer into the widget; hooked_parent_, a QPointer, turns null
  // when that widget is destroyed and so tells whether the plain one may still be used.
  if (hooked_parent_ != nullptr && hooked_notifier_ != nullptr) {
    hooked_notifier_->OnResize = std::move(previous_resize_);
  }
  hooked_parent_ = nullptr;
  hooked_notifier_ = nullptr;
  previous_resize_ = nullptr;
}

int TMonitorMapView::ImageWidth() const { return image_ == nullptr ? 0 : image_->width(); }
int TMonitorMapView::ImageHeight() const { return image_ == nullptr ? 0 : image_->height(); }

TPixelBuffer& TMonitorMapView::Picture() {
  return image_ == nullptr ? no_picture_ : image_->Picture();
}

bool TMonitorMapView::OwnerHidden() const {
  return owner_form_ != nullptr && !owner_form_->isVisible();
}

void TMonitorMapView::Invalidate() {
  if (image_ != nullptr) image_->update();
}

// Searches depth first through the sub-menus. Separators carry no data, and an invalid QVariant
// would read as 0, hence the isValid test.
QAction* TMonitorMapView::MenuItem(int tag) const {
  const std::function<QAction*(const QMenu*)> find = [&](const QMenu* menu) -> QAction* {
    for (QAction* action : menu->actions()) {
      if (action->data().isValid() && action->data().toInt() == tag) return action;
      if (action->menu() != nullptr) {
        if (QAction* inner = find(action->menu())) return inner;
      }
    }
    return nullptr;
  };
  return find(menu_.get());
}

// The menu's items are made once per set of series; later changes update
// their captions and checks in place, so that an action stays valid while
// its own click runs.
void TMonitorMapView::MenuChanged() {
  if (menu_series_ != map_.Count()) {
    RebuildMenu();
    return;
  }
  const std::function<void(const std::vector<TMenuEntry>&)> update =
      [&](const std::vector<TMenuEntry>& entries) {
        for (const TMenuEntry& e : entries) {
          if (e.Caption == "-") continue;
          QAction* action = MenuItem(e.Tag);
          if (action == nullptr) continue;
          action->setText(QStringFromGbk(e.Caption));
          // setChecked emits toggled but not triggered, the signal connected in RebuildMenu, so
          // this does not run MenuClick again.
          action->setChecked(e.Checked);
          if (e.Series >= 0) {
            const TGroupInfo& s = map_.Series(e.Series);
            action->setIcon(IconOf(e.Checked ? s.CheckedSwatch : s.Swatch));
          }
          update(e.Items);
        }
      };
  update(map_.MenuEntries());
}

void TMonitorMapView::RebuildMenu() {
  menu_->clear();
  menu_series_ = map_.Count();
  const std::function<void(QMenu*, const std::vector<TMenuEntry>&)> add =
      [&](QMenu* menu, const std::vector<TMenuEntry>& entries) {
        QActionGroup* group = nullptr;
        for (const TMenuEntry& e : entries) {
          if (e.Caption == "-") {
            menu->addSeparator();
            continue;
          }
          QAction* action = nullptr;
          // The tag is tested too because this item stays a sub-menu while its list is empty. Its
          // own action has no triggered connection; clicks come from the items inside it.
          if (!e.Items.empty() || e.Tag == TMonitorMap::kTagPrecise) {
            QMenu* sub = menu->addMenu(QStringFromGbk(e.Caption));
            action = sub->menuAction();
            add(sub, e.Items);
          } else {
            action = menu->addAction(QStringFromGbk(e.Caption));
            const int tag = e.Tag;
            QObject::connect(action, &QAction::triggered, this,
                             [this, tag] { map_.MenuClick(tag); });
          }
          action->setData(e.Tag);
          const bool checkable = e.Tag == TMonitorMap::kTagCrossHair ||
                                 e.Tag == TMonitorMap::kTagPrecise || e.Series >= 0;
          action->setCheckable(checkable);
          action->setChecked(e.Checked);
          if (e.Series >= 0) {
            if (group == nullptr) group = new QActionGroup(menu);
            group->addAction(action);
            const TGroupInfo& s = map_.Series(e.Series);
            action->setIcon(IconOf(e.Checked ? s.CheckedSwatch : s.Swatch));
          }
        }
      };
  add(menu_.get(), map_.MenuEntries());
}

TMonitorMapShell TMonitorMapView::DefaultShell() {
  const auto parent = [this]() -> QWidget* {
    return image_ == nullptr ? nullptr : image_->window();
  };
  TMonitorMapShell shell;
  shell.ChooseSaveFile = [parent](const std::string& filter, const std::string& ext) {
    QFileDialog dialog(parent());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QtFilter(filter));
    dialog.setDefaultSuffix(QStringFromGbk(ext));
    // Overwriting has its own question, ConfirmOverwrite, so the dialog asks none.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return std::string();
    // The path is returned in the file system's encoding, not GBK; OpenDocument reverses it with
    // decodeName.
    return QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  };
  shell.ConfirmOverwrite = [parent](const std::string& question, const std::string& title) {
    return QMessageBox::warning(parent(), QStringFromGbk(title), QStringFromGbk(question),
                                QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
  };
  shell.OpenDocument = [](const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())));
  };
  shell.ShowError = [parent](const std::string& message) {
    QMessageBox::critical(parent(), QCoreApplication::applicationName(), QStringFromGbk(message));
  };
  shell.ShowHelp = [this](const std::string& text) {
    help_->SetText(text);
    help_->show();
    help_->raise();
  };
  return shell;
}

}  // namespace kestrel
