#include "monitor/F_KSTLMonitor.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>

#include "monitor/ImageControl.h"
#include "monitor/MonitorMapUnit.h"
#include "monitor/MonitorMapView.h"
#include "monitor/MonitorTime.h"
#include "monitor/StringGrid.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "ui/GbkQt.h"

namespace kestrel {
namespace {

constexpr int kFormWidth = 407;
constexpr int kFormHeight = 405;
constexpr int kPanel1Height = 178;
constexpr int kPanel1Border = 5;
constexpr int kStatusPanelWidth = 150;
constexpr int kBranchColumnWidth = 60;
constexpr int kSecondMs = 1000;
constexpr int kFoldMs = 300;
constexpr std::uint32_t kGridRefreshMs = 1000;

TfrmKSTLMonitor* g_monitor_window = nullptr;

}  // namespace

TfrmKSTLMonitor::TfrmKSTLMonitor(QWidget* parent, std::shared_ptr<TMonitorStats> stats)
    : TMoniBaseFrm(parent),
      stats_(stats != nullptr ? std::move(stats) : std::make_shared<TMonitorStats>()),
      panel1_(new TPanel(this)),
      panel2_(new TPanel(panel1_)),
      image1_(new TImage(panel2_)),
      string_grid1_(new TStringGrid(this)),
      status_bar1_(new QStatusBar(this)),
      timer1_(new QTimer(this)),
      timer2_(new QTimer(this)) {
  resize(kFormWidth, kFormHeight);
  CentreOnDesktop();

  panel1_->resize(kFormWidth, kPanel1Height);
  panel1_->SetBorderWidth(kPanel1Border);
  SetAlign(panel1_, TAlign::alTop);
  panel2_->SetBevelLowered(true);
  SetAlign(panel2_, TAlign::alClient);
  SetAlign(image1_, TAlign::alClient);
  image1_->setToolTip(QtText("每秒种的委托、确认、成交笔数以及未处理的确认和成交数"));
  image1_->OnDblClick = [this] { Image1DblClick(); };

  for (int i = 0; i < 2; ++i) {
    auto* panel = new QLabel(status_bar1_);
    panel->setFixedWidth(kStatusPanelWidth);
    status_bar1_->addWidget(panel);
  }
  status_bar1_->resize(kFormWidth, status_bar1_->sizeHint().height());
  SetAlign(status_bar1_, TAlign::alBottom);

  QPalette white = string_grid1_->palette();
  white.setColor(QPalette::Base, Qt::white);
  string_grid1_->setPalette(white);
  SetAlign(string_grid1_, TAlign::alClient);

  FormCreate();
  Realign();

  timer1_->setInterval(kSecondMs);
  QObject::connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
  timer2_->setInterval(kFoldMs);
  QObject::connect(timer2_, &QTimer::timeout, this, [this] { Timer2Timer(); });
  timer1_->start();
  timer2_->start();
}

void TfrmKSTLMonitor::FormCreate() {
  string_grid1_->SetRowCount(2);
  string_grid1_->SetColCount(5);
  const char* titles[] = {"营业部号", "请求总数", "已处理请求数", "应答总数", "请求错误"};
  for (int c = 0; c < 5; ++c) string_grid1_->SetCell(c, 0, platform::Utf8ToGbk(titles[c]));
  map_ = new TMonitorMapView(this);
  map_->SetImage(image1_);
  TMonitorMap& map = map_->Map();
  map.AddSeries(RgbColour(255, 255, 255), GBK("请求发送"));
  map.AddSeries(RgbColour(255, 255, 0), GBK("应答发送"));
  map.AddSeries(RgbColour(0, 0, 255), GBK("未处理请求"));
  map.AddSeries(RgbColour(255, 0, 255), GBK("未处理应答"));
  string_grid1_->SetColWidth(0, kBranchColumnWidth);
  map.SetHelpText(HelpText());
}

TfrmKSTLMonitor::~TfrmKSTLMonitor() {
  timer1_->stop();
  timer2_->stop();
  delete map_;  // before the controls it draws on
  map_ = nullptr;
  if (g_monitor_window == this) g_monitor_window = nullptr;
}

TMonitorMap* TfrmKSTLMonitor::Map() const { return map_ == nullptr ? nullptr : &map_->Map(); }

TfrmKSTLMonitor* TfrmKSTLMonitor::Instance() { return g_monitor_window; }

TfrmKSTLMonitor* TfrmKSTLMonitor::CreateOrReuse() {
  if (g_monitor_window != nullptr) return g_monitor_window;
  auto* window = new TfrmKSTLMonitor();
  window->SetCaption(GBK("鹰隼监控窗口"));
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QObject::connect(app, &QCoreApplication::aboutToQuit, window, &QObject::deleteLater);
  }
  g_monitor_window = window;
  return window;
}

void TfrmKSTLMonitor::SetCaption(const std::string& caption) {
  setWindowTitle(QStringFromGbk(caption));
}

std::string TfrmKSTLMonitor::Caption() const { return GbkFromQString(windowTitle()); }

void TfrmKSTLMonitor::Timer1Timer() {
  const TSecondCounts second = stats_->TakeSecond();
  TMonitorMap& map = map_->Map();
  map.AddValue(0, second.requests_sent);
  map.AddValue(1, second.answers_sent);
  map.AddValue(2, second.unprocessed_requests);
  map.AddValue(3, second.unprocessed_answers);
  map.Advance(DateTimeFromLocal(platform::LocalNow()));
}

void TfrmKSTLMonitor::Timer2Timer() {
  timer2_->stop();
  struct Restart {
    QTimer* timer;
    ~Restart() { timer->start(); }
  } restart{timer2_};
  ProcessStatEvents();
  if (platform::TicksSince(last_refresh_) > kGridRefreshMs) {
    last_refresh_ = platform::GetTickCount();
    RefreshGrid();
  }
}

void TfrmKSTLMonitor::ProcessStatEvents() {
  // Between events the window handles its messages, so that a large backlog
  // does not freeze the host.
  stats_->ProcessStatEvents([] { QCoreApplication::processEvents(); });
}

void TfrmKSTLMonitor::RefreshGrid() {
  stats_->RefreshGrid([this](int i, TReqStateData& row) { ShowRow(i, row); });
}

void TfrmKSTLMonitor::ShowRow(int i, TReqStateData& row) {
  const int r = i + 1;
  if (string_grid1_->RowCount() < i + 2) string_grid1_->SetRowCount(i + 2);
  string_grid1_->SetCell(0, r, row.branch);
  string_grid1_->SetCell(1, r, std::to_string(row.requests));
  string_grid1_->SetCell(2, r, std::to_string(row.processed));
  string_grid1_->SetCell(3, r, std::to_string(row.answers));
  string_grid1_->SetCell(4, r, std::to_string(row.errors));
  row.shown = true;
}

void TfrmKSTLMonitor::Image1DblClick() {
  if (!string_grid1_->isHidden()) {
    string_grid1_->hide();
    SetAlign(panel1_, TAlign::alClient);
  } else {
    SetAlign(panel1_, TAlign::alTop);
    panel1_->resize(panel1_->width(), height() / 2);
    string_grid1_->show();
  }
  Realign();
}

std::string TfrmKSTLMonitor::HelpText() {
  const std::string indent = "    ";
  const char* lines[] = {
      "当前监控图形表示的是每秒钟内发生的各请求、确认、成交的总数量。",
      "线条颜色表示：",
      "绿线：请求申报数量。",
      "黄线：表示请求确认数量。",
      "白线：表示请求成交数量。",
      "可以在监控图形上右击，在弹出的快捷菜单中有以下功能：",
      "1：“图像另存为”，把当前的图像保存为一个JPEG图形文件。",
      "2：“数据另存为”，把记录下来的具体统计数据保存为一个文本文件。",
      "3：“查看数据”，直接打开记录下来的具体统计数据进行查看。",
      "4：“模糊测量”，点击此功能后，会在监控图型上出现一个XY坐标线，会根据鼠标的移动而移动，移动时"
      "会在当前光标的下方"
      "显示光标所在的XY的具体值，此方法可以对图形中的数据曲线进行测量，但测得的数值并不是很准确的"
      "。",
      "5：“精确测量”，在选择时，会弹出子菜单，上面列出了当前图形中所有的曲线，你可以根据自己的需要"
      "选择对哪条曲线进行测量，"
      "比如我要对每秒钟的成交数量进行测量，那就选择白线，此时会在图形上出现一个红色的小箭头，当你左"
      "右移动鼠标时，此箭头会跟随着"
      "移动，移动时会始终在您所选择的曲线上进行跳动，并且会在图形下方显示箭头所指位置的确切数值。",
      "6：“锁定测量线”，当你所选择的测量方法，不需要跟随鼠标一起移动时，可以使用此功能，比如你可以"
      "把XY坐标线或红色小箭头移动"
      "到某个位置时，选择一下锁定测量线，此时，XY坐标线或红色小箭头就会停止不动，并随着图形的移动，"
      "会对当前所在位置进行数据显示。"
      "要取消锁定时，在菜单中选择“解除锁定”即可。",
      "另外：双击图形，可以切换当前图形是否以占满窗口的方式显示，通过双击来控制窗口中图形区满窗显示"
      "或是与数据列表平半显示的切换。",
  };
  std::string text;
  for (int i = 0; i < 13; ++i) {
    if (i > 0) text += "\r\n";
    const bool colour_line = i >= 2 && i <= 4;
    text += (colour_line ? "" : indent) + platform::Utf8ToGbk(lines[i]);
  }
  return text;
}

}  // namespace kestrel
