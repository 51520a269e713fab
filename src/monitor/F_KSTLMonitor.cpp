#include "monitor/F_KSTLMonitor.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>

#include "monitor/ImageControl.h"
#include "monitor/MonitorFormLayout.h"
#include "monitor/MonitorHelpText.h"
#include "monitor/MonitorMapUnit.h"
#include "monitor/MonitorMapView.h"
#include "monitor/MonitorSeries.h"
#include "monitor/MonitorTime.h"
#include "monitor/StringGrid.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "ui/GbkQt.h"

namespace kestrel {
namespace {

constexpr const TMonitorFormLayout& kLayout = kMonitorForm;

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
  resize(kLayout.Width, kLayout.Height);
  CentreOnDesktop();

  panel1_->resize(kLayout.Width, kLayout.GraphPanelHeight);
  panel1_->SetBorderWidth(kLayout.GraphPanelBorder);
  SetAlign(panel1_, TAlign::alTop);
  panel2_->SetBevelLowered(true);
  SetAlign(panel2_, TAlign::alClient);
  SetAlign(image1_, TAlign::alClient);
  image1_->setToolTip(QtText(kLayout.GraphHint));
  image1_->OnDblClick = [this] { Image1DblClick(); };

  for (int i = 0; i < kLayout.StatusPanels; ++i) {
    auto* panel = new QLabel(status_bar1_);
    panel->setFixedWidth(kLayout.StatusPanelWidth);
    status_bar1_->addWidget(panel);
  }
  status_bar1_->resize(kLayout.Width, status_bar1_->sizeHint().height());
  SetAlign(status_bar1_, TAlign::alBottom);

  QPalette white = string_grid1_->palette();
  white.setColor(QPalette::Base, Qt::white);
  string_grid1_->setPalette(white);
  SetAlign(string_grid1_, TAlign::alClient);

  FormCreate();
  Realign();

  timer1_->setInterval(static_cast<int>(kLayout.PlotIntervalMs));
  QObject::connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
  timer2_->setInterval(static_cast<int>(kLayout.FoldIntervalMs));
  QObject::connect(timer2_, &QTimer::timeout, this, [this] { Timer2Timer(); });
  timer1_->start();
  timer2_->start();
}

void TfrmKSTLMonitor::FormCreate() {
  string_grid1_->SetRowCount(2);
  string_grid1_->SetColCount(kMonitorGridColumns);
  for (int c = 0; c < kMonitorGridColumns; ++c) {
    string_grid1_->SetCell(c, 0, platform::Utf8ToGbk(MonitorGridColumns()[c].Title));
  }
  map_ = new TMonitorMapView(this);
  map_->SetImage(image1_);
  TMonitorMap& map = map_->Map();
  AddMonitorSeries(map);
  for (int c = 0; c < kMonitorGridColumns; ++c) {
    if (MonitorGridColumns()[c].Width != 0)
      string_grid1_->SetColWidth(c, MonitorGridColumns()[c].Width);
  }
  map.SetHelpText(HelpText());
}

TfrmKSTLMonitor::~TfrmKSTLMonitor() {
  timer1_->stop();
  timer2_->stop();
  delete map_;  // before the controls it draws on
  map_ = nullptr;
  // A window constructed directly must not clear the reference to the shared one.
  if (g_monitor_window == this) g_monitor_window = nullptr;
}

TMonitorMap* TfrmKSTLMonitor::Map() const { return map_ == nullptr ? nullptr : &map_->Map(); }

TfrmKSTLMonitor* TfrmKSTLMonitor::Instance() { return g_monitor_window; }

TfrmKSTLMonitor* TfrmKSTLMonitor::CreateOrReuse() {
  if (g_monitor_window != nullptr) return g_monitor_window;
  auto* window = new TfrmKSTLMonitor();
  window->SetCaption(platform::Utf8ToGbk(kLayout.Caption));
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
  PlotSecond(map_->Map(), stats_->TakeSecond(), DateTimeFromLocal(platform::LocalNow()));
}

void TfrmKSTLMonitor::Timer2Timer() {
  timer2_->stop();
  struct Restart {
    QTimer* timer;
    ~Restart() { timer->start(); }
  } restart{timer2_};
  ProcessStatEvents();
  if (platform::TicksSince(last_refresh_) > kLayout.GridRefreshMs) {
    last_refresh_ = platform::GetTickCount();
    RefreshGrid();
  }
}

void TfrmKSTLMonitor::ProcessStatEvents() {
  // Between events the window handles its messages, so that a large backlog
  // does not freeze the host.
  stats_->ProcessStatEvents([folded = 0]() mutable {
    // folded starts at 0 in each pass, so the first call handles messages at once and later ones
    // do so every kEventsPerMessageLook calls.
    if (folded++ % TMonitorStats::kEventsPerMessageLook == 0) QCoreApplication::processEvents();
  });
}

void TfrmKSTLMonitor::RefreshGrid() {
  stats_->RefreshGrid([this](int i, TReqStateData& row) { ShowRow(i, row); });
}

void TfrmKSTLMonitor::ShowRow(int i, TReqStateData& row) {
  const int r = i + 1;
  if (string_grid1_->RowCount() < i + 2) string_grid1_->SetRowCount(i + 2);
  const auto cells = MonitorGridCells(row);
  for (int c = 0; c < kMonitorGridColumns; ++c) string_grid1_->SetCell(c, r, cells[c]);
  row.shown = true;
}

void TfrmKSTLMonitor::Image1DblClick() {
  // isHidden tells whether the grid itself was hidden; isVisible would also be false while the
  // whole window is not shown.
  if (!string_grid1_->isHidden()) {
    string_grid1_->hide();
    SetAlign(panel1_, TAlign::alClient);
  } else {
    SetAlign(panel1_, TAlign::alTop);
    // Half of the form's present height, 202 for 405 pixels, so the panel does not return to its
    // height before the double click.
    panel1_->resize(panel1_->width(), height() / 2);
    string_grid1_->show();
  }
  Realign();
}

std::string TfrmKSTLMonitor::HelpText() { return MonitorHelpText(); }

}  // namespace kestrel
