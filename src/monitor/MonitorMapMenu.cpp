// The graph's pop-up menu, its series, and the JPEG and text exports.
#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QUrl>
#include <stdexcept>

#include "monitor/ImageControl.h"
#include "monitor/JpegWriter.h"
#include "monitor/MonitorHelpForm.h"
#include "monitor/MonitorMapUnit.h"
#include "monitor/TextFormat.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "ui/GbkQt.h"

namespace kestrel {
namespace {
constexpr int kJpegQuality = 100;
constexpr int kSwatchSize = 12;
constexpr std::size_t kWideCaption = 11;

QIcon MakeSwatch(QRgb colour, bool checked) {
  QPixmap pixmap(kSwatchSize, kSwatchSize);
  pixmap.fill(QColor::fromRgb(colour));
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  painter.drawRect(0, 0, kSwatchSize - 1, kSwatchSize - 1);
  if (checked) {
    painter.setPen(QPen(Qt::black, 2));
    painter.drawPolyline(QPolygon({QPoint(3, 6), QPoint(5, 8), QPoint(9, 3)}));
  }
  return QIcon(pixmap);
}

// Qt's dialogs, parented to the window that `parent` names when they open.
TMonitorMapShell DefaultShell(const std::function<QWidget*()>& parent) {
  TMonitorMapShell shell;
  shell.ChooseSaveFile = [parent](const QString& filter, const QString& suffix) {
    QFileDialog dialog(parent());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return std::string();
    return QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  };
  shell.ConfirmOverwrite = [parent](const QString& question, const QString& title) {
    return QMessageBox::warning(parent(), title, question, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
  };
  shell.OpenDocument = [](const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())));
  };
  shell.ShowError = [parent](const QString& message) {
    QMessageBox::critical(parent(), QCoreApplication::applicationName(), message);
  };
  return shell;
}
}  // namespace

void TMonitorMap::BuildMenu() {
  menu_ = std::make_unique<QMenu>();
  const auto add = [this](QMenu* menu, const char* caption, int tag) {
    QAction* action = menu->addAction(QtText(caption));
    action->setData(tag);
    QObject::connect(action, &QAction::triggered, this, [this, tag] { MenuClick(tag); });
    return action;
  };
  add(menu_.get(), "图像另存为...", kTagSaveImage);
  add(menu_.get(), "数据另存为...", kTagSaveData);
  add(menu_.get(), "查看数据...", kTagViewData);
  menu_->addSeparator();
  add(menu_.get(), "模糊测量", kTagCrossHair)->setCheckable(true);
  precise_menu_ = menu_->addMenu(QtText("精确测量"));
  precise_menu_->menuAction()->setData(kTagPrecise);
  precise_menu_->menuAction()->setCheckable(true);
  precise_menu_->menuAction()->setChecked(true);
  series_group_ = new QActionGroup(precise_menu_);
  series_group_->setExclusive(true);
  menu_->addSeparator();
  add(menu_.get(), "锁定测量线", kTagLock);
  menu_->addSeparator();
  add(menu_.get(), "使用帮助", kTagHelp);
  shell_ =
      DefaultShell([this]() -> QWidget* { return image_ == nullptr ? nullptr : image_->window(); });
}

QAction* TMonitorMap::MenuItem(int tag) const {
  for (QMenu* menu : {menu_.get(), precise_menu_}) {
    for (QAction* action : menu->actions()) {
      if (action->data().isValid() && action->data().toInt() == tag) return action;
    }
  }
  return nullptr;
}

void TMonitorMap::AddSeries(QRgb colour, const std::string& caption) {
  if (image_ == nullptr) throw std::runtime_error(GBK("TImage控件未指定！请先指定TImage控件！"));
  auto s = std::make_unique<TGroupInfo>();
  s->Index = Count();
  s->Colour = colour | 0xFF000000u;
  s->Caption = caption;
  s->Values.assign(kMonitorSlots, 0.0);
  s->PrevPoint = QPoint(image_->width(), image_->height() - 15);
  s->ColWidth = caption.size() >= kWideCaption ? static_cast<int>(caption.size()) + 1
                                               : static_cast<int>(kWideCaption);
  s->Swatch = MakeSwatch(s->Colour, false);
  s->CheckedSwatch = MakeSwatch(s->Colour, true);
  if (selected_ < 0) selected_ = 0;
  second_max_ = 0;

  const int tag = kTagFirstSeries + s->Index;
  QAction* item = new QAction(QStringFromGbk(caption), precise_menu_);
  item->setData(tag);
  item->setCheckable(true);
  const bool selected = s->Index == selected_;
  item->setChecked(selected);
  item->setIcon(selected ? s->CheckedSwatch : s->Swatch);
  series_group_->addAction(item);
  precise_menu_->addAction(item);
  QObject::connect(item, &QAction::triggered, this, [this, tag] { MenuClick(tag); });
  s->MenuItem = item;
  series_.push_back(std::move(s));
}

void TMonitorMap::MenuClick(int tag) {
  try {
    switch (tag) {
      case kTagSaveImage:
        SaveImageDialog();
        break;
      case kTagSaveData:
        SaveDataDialog();
        break;
      case kTagViewData:
        ViewData();
        break;
      case kTagCrossHair:
        EnterCrossHairMode();
        break;
      case kTagLock:
        ToggleLock();
        break;
      case kTagHelp:
        help_->show();
        help_->raise();
        break;
      default:
        if (tag >= kTagFirstSeries && tag - kTagFirstSeries < Count())
          SelectSeries(tag - kTagFirstSeries);
        break;
    }
  } catch (const std::exception& e) {
    if (shell_.ShowError) shell_.ShowError(QStringFromGbk(e.what()));
  }
}

void TMonitorMap::EnterCrossHairMode() {
  if (precise_mode_) {
    RestoreArrow();
    mouse_ = QPoint(-1, -1);
    meas_row_ = -1;
    meas_col_ = -1;
    locked_ = false;
    MenuItem(kTagLock)->setText(QtText("锁定测量线"));
    precise_mode_ = false;
    Repaint();
  }
  MenuItem(kTagCrossHair)->setChecked(!precise_mode_);
  precise_menu_->menuAction()->setChecked(precise_mode_);
}

void TMonitorMap::SelectSeries(int index) {
  selected_ = index;
  for (auto& s : series_) {
    s->MenuItem->setChecked(s->Index == index);
    s->MenuItem->setIcon(s->Index == index ? s->CheckedSwatch : s->Swatch);
  }
  if (!precise_mode_) {
    EraseCrossHair();
    mouse_ = QPoint(-1, -1);
    precise_mode_ = true;
    Repaint();
  }
  precise_menu_->menuAction()->setChecked(true);
  MenuItem(kTagCrossHair)->setChecked(false);
}

void TMonitorMap::ToggleLock() {
  locked_ = !locked_;
  MenuItem(kTagLock)->setText(QtText(locked_ ? "解除锁定" : "锁定测量线"));
}

std::string TMonitorMap::ChooseFileToWrite(const QString& filter, const QString& suffix) {
  const std::string path =
      shell_.ChooseSaveFile ? shell_.ChooseSaveFile(filter, suffix) : std::string();
  if (path.empty()) return path;
  if (platform::FileExists(path) &&
      !(shell_.ConfirmOverwrite &&
        shell_.ConfirmOverwrite(QtText("当前文件已经存在，是否复盖？"), QtText("提示")))) {
    return std::string();
  }
  return path;
}

void TMonitorMap::SaveImageDialog() {
  const std::string path = ChooseFileToWrite(QtText("JPEG图像 (*.jpg)"), QStringLiteral("jpg"));
  if (!path.empty()) SaveImageAsJpeg(path);
}

void TMonitorMap::SaveDataDialog() {
  const std::string path =
      ChooseFileToWrite(QStringLiteral("*.txt (*.txt)"), QStringLiteral("txt"));
  if (!path.empty()) SaveDataTable(path);
}

void TMonitorMap::ViewData() {
  const std::string dir = platform::JoinPath(platform::HostExecutableDir(), "data");
  if (!platform::ForceDirectories(dir))
    throw std::runtime_error(dir + ": " + platform::LastSystemErrorText());
  const std::string path = platform::JoinPath(dir, "tmpMonitorData.txt");
  SaveDataTable(path);
  if (shell_.OpenDocument) shell_.OpenDocument(path);
}

void TMonitorMap::SaveImageAsJpeg(const std::string& path) const {
  if (!CanDraw()) throw std::runtime_error(GBK("TImage控件未指定！请先指定TImage控件！"));
  const QImage rgb = image_->Picture().convertToFormat(QImage::Format_RGB888);
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(rgb.width()) * 3 * rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    std::copy_n(rgb.constScanLine(y), rgb.width() * 3,
                rows.begin() + static_cast<std::ptrdiff_t>(y) * rgb.width() * 3);
  }
  const std::vector<std::uint8_t> jpeg =
      EncodeJpeg(rows.data(), rgb.width(), rgb.height(), kJpegQuality);
  WriteWholeFile(path, jpeg.data(), jpeg.size());
}

std::string TMonitorMap::DataTable() const {
  std::string out = StrPrintf("%-5s%-12s", "", GBK("发生时间").c_str());
  for (const auto& s : series_) out += StrPrintf("%-*s", s->ColWidth, s->Caption.c_str());
  out += "\r\n";
  int row = 0;
  WalkBack([&](int slot) {
    ++row;
    out +=
        StrPrintf("%.5d:[%s] ", row, FormatHhMmSs(times_[static_cast<std::size_t>(slot)]).c_str());
    for (const auto& s : series_)
      out += StrPrintf("%-*.2f", s->ColWidth, s->Values[static_cast<std::size_t>(slot)]);
    out += "\r\n";
    return true;
  });
  return out;
}

void TMonitorMap::SaveDataTable(const std::string& path) const {
  const std::string table = DataTable();
  WriteWholeFile(path, table.data(), table.size());
}

}  // namespace kestrel
