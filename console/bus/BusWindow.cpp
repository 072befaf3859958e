/*
 * Builds and runs the bus window. It has a range row that starts or stops BusScan, a table with
 * one row per module in modules_, and a row for BusPoll and for copying a source module's
 * configuration to the selected rows. Scan events fill modules_ and the table. Poll events update
 * the matching module's counts and temperatures and redraw its row. Hooks pass readings, the
 * chosen station, copy requests and monitor text out of the window. Scanning and polling exclude
 * each other: starting a scan stops the poll, and each one disables the other's button while it
 * runs.
 */
#include "console/bus/BusWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "console/Texts.h"
#include "console/bus/BusTexts.h"
#include "core/Rounding.h"
#include "protocol/Codings.h"
#include "protocol/ReplyFrame.h"

namespace tq70 {

namespace {

constexpr int kIdColumn = 1;
constexpr int kTypesColumn = 2;
constexpr int kFirstTempColumn = 3;

// A whole station number in the box, or nothing.
std::optional<int> StationIn(const QLineEdit* box) {
  bool ok = false;
  // The text is trimmed and then parsed by toInt, so "12 " gives 12 while "" or "1a" gives
  // nothing. Range checks are left to the caller.
  const int n = box->text().trimmed().toInt(&ok);
  return ok ? std::optional<int>(n) : std::nullopt;
}

}  // namespace

BusWindow::BusWindow(RequestEngine& engine, ConsolePlatform& platform, Hooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window), platform_(platform), hooks_(std::move(hooks)), scanRun_(engine) {
  setWindowTitle(texts::kBusTitle);
  setObjectName(QStringLiteral("frmBus"));
  resize(900, 480);
  pollRun_ = std::make_unique<bus::BusPoll>(engine, platform_.makeTimer(), SystemWallMs);
  foundConn_ = scanRun_.Found.Connect([this](const bus::BusModule& m) { Found(m); });
  progressConn_ = scanRun_.Progress.Connect([this](int asked) {
    progress_->setValue(asked);
    status_->setText(texts::BusScanning(asked, scanRun_.Total(), static_cast<int>(modules_.size())));
  });
  endedConn_ = scanRun_.Ended.Connect([this](bus::ScanEnd why) { ScanEnded(why); });
  polledConn_ = pollRun_->Polled.Connect([this](const bus::StationReading& r) { Polled(r); });
  roundConn_ = pollRun_->RoundDone.Connect([this] {
    if (pollRun_->Running()) ShowPolling();
    // Reset after ShowPolling, so the status shows the count of the round just finished and the
    // next round counts from zero.
    roundMissed_ = 0;
  });
  stoppedConn_ = pollRun_->Stopped.Connect([this](trend::StopReason why) { PollStopped(why); });
  MakeControls();
}

// Cutting the connections first keeps any event raised while the members are destroyed away from
// this window's handlers.
BusWindow::~BusWindow() {
  foundConn_.Disconnect();
  progressConn_.Disconnect();
  endedConn_.Disconnect();
  polledConn_.Disconnect();
  roundConn_.Disconnect();
  stoppedConn_.Disconnect();
}

void BusWindow::MakeControls() {
  from_ = new QLineEdit(QString::number(Module1::kFirstStation), this);
  to_ = new QLineEdit(QString::number(Module1::kLastStation), this);
  for (QLineEdit* box : {from_, to_}) box->setMaximumWidth(60);
  scan_ = new QPushButton(texts::kBusScan, this);
  progress_ = new QProgressBar(this);
  // A range of 0 to 1 at value 0 shows an empty bar until a scan sets the real range.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  frames_ = new QCheckBox(texts::kBusShowFrames, this);
  connect(scan_, &QPushButton::clicked, this, [this] { ToggleScan(); });
  // The one box governs the frames of both the scan and the poll.
  connect(frames_, &QCheckBox::toggled, this, [this](bool on) {
    scanRun_.SetShowFrames(on);
    pollRun_->SetShowFrames(on);
  });
  auto* scanRow = new QHBoxLayout;
  scanRow->addWidget(new QLabel(texts::kBusFrom, this));
  scanRow->addWidget(from_);
  scanRow->addWidget(new QLabel(texts::kBusTo, this));
  scanRow->addWidget(to_);
  scanRow->addWidget(scan_);
  scanRow->addWidget(progress_, 1);
  scanRow->addWidget(frames_);

  table_ = new QTableWidget(0, static_cast<int>(texts::BusColumns().size()), this);
  table_->setHorizontalHeaderLabels(texts::BusColumns());
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Double-clicking a row hands that row's station to the rest of the program through the
  // useStation hook.
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { UseRow(row); });

  poll_ = new QPushButton(texts::kTrendStart, this);
  interval_ = new QComboBox(this);
  // Each item carries its seconds as data, which TogglePoll and the index handler read back.
  for (int s : trend::TrendPoller::kIntervalsS) interval_->addItem(texts::Seconds(s), s);
  interval_->setCurrentIndex(0);
  source_ = new QComboBox(this);
  copy_ = new QPushButton(texts::kBusCopy, this);
  connect(poll_, &QPushButton::clicked, this, [this] { TogglePoll(); });
  // During a poll the new interval goes to SetIntervalSeconds at once, and the status text is
  // refreshed.
  connect(interval_, &QComboBox::currentIndexChanged, this, [this] {
    pollRun_->SetIntervalSeconds(interval_->currentData().toInt());
    if (pollRun_->Running()) ShowPolling();
  });
  connect(copy_, &QPushButton::clicked, this, [this] { CopyToSelected(); });
  auto* pollRow = new QHBoxLayout;
  pollRow->addWidget(poll_);
  pollRow->addWidget(new QLabel(texts::kTrendInterval, this));
  pollRow->addWidget(interval_);
  pollRow->addStretch();
  pollRow->addWidget(new QLabel(texts::kBusSource, this));
  pollRow->addWidget(source_);
  pollRow->addWidget(copy_);

  status_ = new QLabel(texts::kTrendIdle, this);
  status_->setWordWrap(true);
  auto* all = new QVBoxLayout(this);
  all->addLayout(scanRow);
  all->addWidget(table_, 1);
  all->addLayout(pollRow);
  all->addWidget(status_);
}

// ---------------------------------------------------------------- scan

void BusWindow::ToggleScan() {
  if (scanRun_.Running()) {
    scanRun_.Stop();
    return;
  }
  const auto first = StationIn(from_), last = StationIn(to_);
  // Both ends must be module stations and in order. For example, 10 to 5 is refused here, before
  // anything is cleared.
  if (!first || !last || !Module1::IsModuleStation(*first) || !Module1::IsModuleStation(*last) || *first > *last) {
    status_->setText(texts::kBusBadRange);
    return;
  }
  // Polling stops before the scan starts, so the two never send at once. Start also refuses when
  // the port is closed or lent.
  pollRun_->Stop();
  if (!scanRun_.Start(*first, *last)) {
    status_->setText(texts::kTrendPortClosedStart);
    return;
  }
  // The old list is cleared only once the scan has started, so a refused start keeps the previous
  // modules and table.
  modules_.clear();
  table_->setRowCount(0);
  source_->clear();
  // Once the new list reaches two modules, it may warn about broadcast again.
  warned_ = false;
  // Progress counts stations done with, so a range of 1 to 247 gives a bar range of 0 to 247.
  progress_->setRange(0, scanRun_.Total());
  progress_->setValue(0);
  scan_->setText(texts::kBusStop);
  poll_->setEnabled(false);
  copy_->setEnabled(false);
  status_->setText(texts::BusScanning(0, scanRun_.Total(), 0));
}

void BusWindow::Found(const bus::BusModule& module) {
  modules_.push_back(module);
  table_->insertRow(table_->rowCount());
  ShowRow(modules_.size() - 1);
  source_->addItem(QString::number(module.station), module.station);
  if (modules_.size() == 2) StationBoxChanged();  // a broadcast now reaches more than one
}

void BusWindow::ScanEnded(bus::ScanEnd why) {
  scan_->setText(texts::kBusScan);
  // Polling and copying become available again whichever way the scan ended.
  poll_->setEnabled(true);
  copy_->setEnabled(true);
  const int found = static_cast<int>(modules_.size());
  switch (why) {
    case bus::ScanEnd::Completed: status_->setText(texts::BusScanDone(found)); break;
    case bus::ScanEnd::Stopped: status_->setText(texts::BusScanStopped(found)); break;
    case bus::ScanEnd::Interrupted: status_->setText(texts::kBusScanInterrupted); break;
    case bus::ScanEnd::SendFailed: status_->setText(texts::kBusSendFailed); break;
  }
}

void BusWindow::ShowRow(std::size_t index) {
  const bus::BusModule& m = modules_[index];
  const int row = static_cast<int>(index);
  auto put = [&](int column, const QString& text) {
    auto* item = table_->item(row, column);
    if (!item) {
      item = new QTableWidgetItem;
      table_->setItem(row, column, item);
    }
    item->setText(text);
    // Every cell of the row turns red while the latest poll went unanswered, and returns to the
    // default colour after the next answer.
    item->setForeground(m.lastMissed ? QBrush(Qt::red) : QBrush());
  };
  put(kStationColumn, QString::number(m.station));
  put(kIdColumn, m.id ? QString::number(*m.id) : QString());
  put(kTypesColumn, QString::fromStdString(bus::TypesShort(m.types)));
  for (int ch = 0; ch < trend::kChannels; ++ch) {
    QString text;
    // An unanswered poll replaces all eight temperatures with the no-answer word. A module never
    // read shows empty cells.
    if (m.lastMissed) {
      text = texts::kBusNoAnswer;
    } else if (m.temps) {
      text = QString::fromStdString(Module1::TemperatureText((*m.temps)[static_cast<std::size_t>(ch)]));
    }
    put(kFirstTempColumn + ch, text);
  }
  put(kMissedColumn, QString::number(m.missed));
}

// ---------------------------------------------------------------- poll

void BusWindow::TogglePoll() {
  if (pollRun_->Running()) {
    pollRun_->Stop();
    return;
  }
  std::vector<int> stations;
  // The stations are copied at start, in table order.
  for (const auto& m : modules_) stations.push_back(m.station);
  pollRun_->SetStations(stations);
  pollRun_->SetIntervalSeconds(interval_->currentData().toInt());
  switch (pollRun_->Start()) {
    case bus::PollStart::PortClosed: status_->setText(texts::kTrendPortClosedStart); return;
    case bus::PollStart::NoModules: status_->setText(texts::kBusNoModules); return;
    case bus::PollStart::Started: break;
  }
  poll_->setText(texts::kTrendStop);
  scan_->setEnabled(false);
  ShowPolling();
}

void BusWindow::ShowPolling() {
  QString text = texts::BusPolling(static_cast<int>(pollRun_->Stations().size()), pollRun_->IntervalSeconds());
  // For example, one silent module out of three in the last round appends "1/3 no answer" to the
  // polling text.
  if (roundMissed_ > 0) text += "  " + texts::BusRoundMissed(roundMissed_, static_cast<int>(pollRun_->Stations().size()));
  status_->setText(text);
}

void BusWindow::Polled(const bus::StationReading& r) {
  // A reading for a station that is not in the list is dropped.
  auto it = std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m.station == r.station; });
  if (it == modules_.end()) return;
  ++it->polls;
  it->lastMissed = !r.reading.temps;
  if (r.reading.temps) {
    it->temps = r.reading.temps;
  } else {
    // missed counts across the whole run, while roundMissed_ counts only until RoundDone resets
    // it.
    ++it->missed;
    ++roundMissed_;
  }
  ShowRow(static_cast<std::size_t>(it - modules_.begin()));
  // The hook receives every reading, answered or not.
  if (hooks_.polled) hooks_.polled(r);
}

void BusWindow::PollStopped(trend::StopReason why) {
  poll_->setText(texts::kTrendStart);
  scan_->setEnabled(true);
  switch (why) {
    case trend::StopReason::Operator: status_->setText(texts::kTrendStopped); break;
    case trend::StopReason::PortClosed: status_->setText(texts::kTrendPortClosed); break;
    case trend::StopReason::PortLost: status_->setText(texts::kTrendPortLost); break;
    case trend::StopReason::Detecting: status_->setText(texts::kTrendDetecting); break;
    case trend::StopReason::SendFailed: status_->setText(texts::kTrendSendFailed); break;
  }
}

// ---------------------------------------------------------------- the station box

void BusWindow::UseRow(int row) {
  if (row < 0 || row >= static_cast<int>(modules_.size())) return;
  hooks_.useStation(modules_[static_cast<std::size_t>(row)].station);
}

void BusWindow::StationBoxChanged() {
  const auto n = Module1::ParseDecimal(hooks_.stationText().toStdString());
  // The box text is parsed as a decimal and rounded half to even. So "0.4" counts as well when the
  // broadcast station is 0.
  const bool broadcast = n && RoundHalfEven(*n) == Module1::kBroadcastStation;
  if (!broadcast) {
    warned_ = false;  // said again the next time the box comes to 0
    return;
  }
  // The warning is given once each time the box reaches broadcast, and only when the list holds at
  // least two modules that could collide.
  if (warned_ || modules_.size() < 2) return;
  warned_ = true;
  hooks_.monitor(texts::kBroadcastCollides);
  platform_.messages.Show(this, texts::kBusTitle, texts::kBroadcastCollides, QMessageBox::Warning);
}

// ---------------------------------------------------------------- copy

void BusWindow::CopyToSelected() {
  // -1 when the source box is empty, as it is before any module is found.
  const int source = source_->currentData().isValid() ? source_->currentData().toInt() : -1;
  std::vector<int> targets;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    const int station = modules_[static_cast<std::size_t>(index.row())].station;
    // The source is left out even if its row is selected, and the targets go in ascending station
    // order.
    if (station != source) targets.push_back(station);
  }
  std::sort(targets.begin(), targets.end());
  if (source < 0 || targets.empty()) {
    status_->setText(texts::kBusChooseTargets);
    return;
  }
  // Polling stops before the copy is handed over through the copy hook.
  pollRun_->Stop();
  hooks_.copy(source, targets);
}

// ---------------------------------------------------------------- what is shown

QString BusWindow::StatusText() const { return status_->text(); }

// Empty for a cell that has no item yet.
QString BusWindow::Cell(int row, int column) const {
  const auto* item = table_->item(row, column);
  return item ? item->text() : QString();
}

}  // namespace tq70
