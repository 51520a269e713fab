// The graph's pop-up menu, its series, and the JPEG and text exports.
#include <stdexcept>

#include "monitor/JpegWriter.h"
#include "monitor/MonitorMapUnit.h"
#include "monitor/TextFormat.h"
#include "monitor/WholeFile.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Process.h"

namespace kestrel {
namespace {
constexpr int kJpegQuality = 100;
constexpr int kSwatchSize = 12;
constexpr std::size_t kWideCaption = 11;

// Draws the series colour in a black frame, with a black tick when `checked`. AddSeries makes both
// versions once, so showing the menu needs no drawing.
TPixelBuffer MakeSwatch(TColour colour, bool checked) {
  TPixelBuffer swatch(kSwatchSize, kSwatchSize);
  TCanvas canvas;
  canvas.SetPicture(&swatch);
  canvas.FillRect(0, 0, kSwatchSize, kSwatchSize, colour);
  canvas.pen_colour = RgbColour(0, 0, 0);
  canvas.MoveTo(0, 0);
  canvas.LineTo(kSwatchSize - 1, 0);
  canvas.LineTo(kSwatchSize - 1, kSwatchSize - 1);
  canvas.LineTo(0, kSwatchSize - 1);
  canvas.LineTo(0, 0);
  if (checked) {
    // A check mark two pixels thick.
    for (int dy = 0; dy < 2; ++dy) {
      canvas.MoveTo(3, 6 + dy);
      canvas.LineTo(5, 8 + dy);
      canvas.LineTo(10, 3 + dy);
    }
  }
  return swatch;
}
}  // namespace

void TMonitorMap::AddSeries(TColour colour, const std::string& caption) {
  if (image_ == nullptr) throw std::runtime_error(GBK("TImage控件未指定！请先指定TImage控件！"));
  auto s = std::make_unique<TGroupInfo>();
  // Taken before the push at the end, so it equals the position in series_; the menu tags and
  // selected_ rely on that.
  s->Index = Count();
  // Forces the top byte to full, e.g. 0x0000FF00 to 0xFF00FF00, because Arrow finds the curve by
  // comparing whole pixels with this colour.
  s->Colour = colour | 0xFF000000u;
  s->Caption = caption;
  s->Values.assign(kMonitorSlots, 0.0);
  // The first segment of a new series starts from the zero line at the right edge.
  s->PrevPoint = TPoint{image_->ImageWidth(), image_->ImageHeight() - 15};
  // Width in bytes for the text table, which leaves at least one blank after the caption: 10 bytes
  // give 11, 11 bytes give 12.
  s->ColWidth = caption.size() >= kWideCaption ? static_cast<int>(caption.size()) + 1
                                               : static_cast<int>(kWideCaption);
  s->Swatch = MakeSwatch(s->Colour, false);
  s->CheckedSwatch = MakeSwatch(s->Colour, true);
  if (selected_ < 0) selected_ = 0;
  second_max_ = 0;
  series_.push_back(std::move(s));
  image_->MenuChanged();
}

// Builds the menu afresh from the current mode, lock and selection, so an open menu goes stale
// when one of them changes; MenuClick therefore ends with MenuChanged. The selected series stays
// marked in cross-hair mode too, as the selection outlives the switch.
std::vector<TMenuEntry> TMonitorMap::MenuEntries() const {
  std::vector<TMenuEntry> precise;
  for (const auto& s : series_) {
    precise.push_back(
        {s->Caption, kTagFirstSeries + s->Index, s->Index == selected_, s->Index, {}});
  }
  return {
      {GBK("图像另存为..."), kTagSaveImage, false, -1, {}},
      {GBK("数据另存为..."), kTagSaveData, false, -1, {}},
      {GBK("查看数据..."), kTagViewData, false, -1, {}},
      {"-", 0, false, -1, {}},
      {GBK("模糊测量"), kTagCrossHair, !precise_mode_, -1, {}},
      {GBK("精确测量"), kTagPrecise, precise_mode_, -1, std::move(precise)},
      {"-", 0, false, -1, {}},
      {locked_ ? GBK("解除锁定") : GBK("锁定测量线"), kTagLock, false, -1, {}},
      {"-", 0, false, -1, {}},
      {GBK("使用帮助"), kTagHelp, false, -1, {}},
  };
}

// Errors of the exports and file dialogs end here as a message, so they do not reach the toolkit's
// event loop, and the menu is still refreshed afterwards.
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
        if (shell_.ShowHelp) shell_.ShowHelp(help_text_);
        break;
      default:
        // Series i has the tag kTagFirstSeries + i; a tag past the last series does nothing.
        if (tag >= kTagFirstSeries && tag - kTagFirstSeries < Count())
          SelectSeries(tag - kTagFirstSeries);
        break;
    }
  } catch (const std::exception& e) {
    if (shell_.ShowError) shell_.ShowError(e.what());
  }
  if (image_ != nullptr) image_->MenuChanged();
}

void TMonitorMap::EnterCrossHairMode() {
  if (!precise_mode_) return;
  // The saved pixels go back while the arrow is still on the picture. The resets after it leave no
  // mark until the next mouse move, and clearing the lock lets that move through.
  RestoreArrow();
  mouse_ = TPoint{-1, -1};
  meas_row_ = -1;
  meas_col_ = -1;
  locked_ = false;
  precise_mode_ = false;
  Repaint();
}

void TMonitorMap::SelectSeries(int index) {
  selected_ = index;
  // Already in precise mode, just the index changes; the arrow jumps to the new series at the next
  // mouse move or sample.
  if (precise_mode_) return;
  // Done before the switch, because RowLine and ColumnLine do nothing in precise mode and could no
  // longer erase their marks.
  EraseCrossHair();
  mouse_ = TPoint{-1, -1};
  precise_mode_ = true;
  Repaint();
}

// While locked, mouse moves are ignored and the arrow keeps its column as the samples pass under
// it.
void TMonitorMap::ToggleLock() { locked_ = !locked_; }

// Returns "" for "do not write": the dialog was cancelled or is not installed, or an existing file
// was not confirmed. With no ConfirmOverwrite handler, an existing file is refused.
std::string TMonitorMap::ChooseFileToWrite(const std::string& filter, const std::string& ext) {
  const std::string path = shell_.ChooseSaveFile ? shell_.ChooseSaveFile(filter, ext) : "";
  if (path.empty()) return path;
  if (platform::FileExists(path) &&
      !(shell_.ConfirmOverwrite &&
        shell_.ConfirmOverwrite(GBK("当前文件已经存在，是否复盖？"), GBK("提示")))) {
    return std::string();
  }
  return path;
}

void TMonitorMap::SaveImageDialog() {
  const std::string path = ChooseFileToWrite(GBK("JPEG图像|*.jpg"), "jpg");
  if (!path.empty()) SaveImageAsJpeg(path);
}

void TMonitorMap::SaveDataDialog() {
  const std::string path = ChooseFileToWrite("*.txt|*.txt", "txt");
  if (!path.empty()) SaveDataTable(path);
}

void TMonitorMap::ViewData() {
  const std::string dir = platform::JoinPath(platform::HostExecutableDir(), "data");
  if (!platform::ForceDirectories(dir))
    throw std::runtime_error(dir + ": " + platform::LastSystemErrorText());
  // A fixed name, written without the overwrite question that the two save dialogs ask.
  const std::string path = platform::JoinPath(dir, "tmpMonitorData.txt");
  SaveDataTable(path);
  if (shell_.OpenDocument) shell_.OpenDocument(path);
}

void TMonitorMap::SaveImageAsJpeg(const std::string& path) const {
  if (!CanDraw()) throw std::runtime_error(GBK("TImage控件未指定！请先指定TImage控件！"));
  // Encodes the picture as it stands, measuring marks and label included, and before the file is
  // touched, so a failed encoding leaves an old file alone.
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(image_->Picture(), kJpegQuality);
  WriteWholeFile(path, jpeg.data(), jpeg.size());
}

// One line per closed sample, newest first and numbered from 1. The title's 5 + 12 columns match
// the 17 of "00001:[hh:mm:ss] ", which keeps the series columns aligned.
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
