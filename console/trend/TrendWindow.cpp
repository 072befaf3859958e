/*
 * A top-level window that plots the eight channels over time and shows their latest values. The
 * constructor builds a TrendPoller on the platform's timer and listens to its Polled and Stopped
 * events. Each reading goes through Take (or TakeModule for per-station histories) into a
 * TrendHistory, the value labels, the status line, the CSV recorder when one is open, and Redraw.
 * Redraw asks the shown history for each channel's Line sized to the plot width and sets both
 * axes. PlaceLines then draws the runs as path items over the chart; the series stay empty and
 * serve only the legend.
 */
#include "console/trend/TrendWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsPathItem>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

#include "console/Texts.h"
#include "console/bus/BusTexts.h"
#include "console/trend/AxisTicks.h"
#include "protocol/Codings.h"

namespace tq70 {

namespace {

// Eight colours told apart at a glance, also by most colour-blind eyes.
const std::array<QColor, trend::kChannels> kColours = {
    QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
    QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b), QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};

// Redraw pads the automatic range by a tenth of its width, but never by less than this. With every
// line at 20.0 it asks for 19.5..20.5, which NiceTicks widens to 19.4..20.6 in steps of 0.2.
constexpr double kMinMarginDegrees = 0.5;
// Used while the plot area is 10 px wide or less (not yet laid out), so Draw still gets a usable
// column count.
constexpr int kFallbackColumns = 800;
// Above the plot area, its grid and axes, below the legend.
constexpr qreal kLinesZ = 4.5;

// Local-time clock text, used by the last-good label.
QString Clock(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")); }

}  // namespace

TrendWindow::TrendWindow(RequestEngine& engine, ConsolePlatform& platform, trend::TrendPoller::Station station,
                         QWidget* parent)
    : QWidget(parent, Qt::Window), platform_(platform), wall_(SystemWallMs) {
  setWindowTitle(texts::kTrendTitle);
  setObjectName(QStringLiteral("frmTrend"));
  resize(1000, 620);

  // The poller stamps each reading with this window's Now(), the same clock that MakeChart's first
  // time range and SuggestedName read.
  poller_ = std::make_unique<trend::TrendPoller>(engine, platform_.makeTimer(), [this] { return Now(); },
                                                 std::move(station));
  // Both connections are dropped first in the destructor, before the child labels that Take and
  // Stopped write to are destroyed with the widget.
  polledConn_ = poller_->Polled.Connect([this](const trend::Reading& r) { Take(r); });
  stoppedConn_ = poller_->Stopped.Connect([this](trend::StopReason why) { Stopped(why); });

  // MakeChart must run before the layout below, because it creates view_, which the middle row
  // adds.
  MakeChart();
  QHBoxLayout* controls = MakeControls();
  QHBoxLayout* view = MakeViewControls();
  QGridLayout* values = MakeValues();

  auto* middle = new QHBoxLayout;
  middle->addWidget(view_, 1);
  middle->addLayout(values);

  status_ = new QLabel(texts::kTrendIdle, this);
  status_->setObjectName(QStringLiteral("trendStatus"));
  status_->setWordWrap(true);
  recordLine_ = new QLabel(QString(), this);

  auto* all = new QVBoxLayout(this);
  all->addLayout(controls);
  all->addLayout(view);
  all->addLayout(middle, 1);
  all->addWidget(status_);
  all->addWidget(recordLine_);
}

// The chart: the time and degree axes, an empty series per channel for its legend entry
// and the path its line is drawn as.
void TrendWindow::MakeChart() {
  chart_ = new QChart;
  chart_->setAnimationOptions(QChart::NoAnimation);
  chart_->legend()->setAlignment(Qt::AlignTop);
  timeAxis_ = new QDateTimeAxis;
  timeAxis_->setFormat(QStringLiteral("HH:mm:ss"));
  timeAxis_->setTitleText(texts::kTrendAxisTime);
  timeAxis_->setTickCount(7);
  degreeAxis_ = new QValueAxis;
  degreeAxis_->setTitleText(texts::kTrendAxisDegrees);
  degreeAxis_->setLabelFormat(QStringLiteral("%.1f"));
  // Dynamic ticks anchored at 0 fall on multiples of the interval that SetDegreeRange sets, so the
  // labels read as NiceTicks' round values.
  degreeAxis_->setTickType(QValueAxis::TicksDynamic);
  degreeAxis_->setTickAnchor(0);
  chart_->addAxis(timeAxis_, Qt::AlignBottom);
  chart_->addAxis(degreeAxis_, Qt::AlignLeft);
  const std::int64_t now = Now();
  timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(now - kSpansMs[0]), QDateTime::fromMSecsSinceEpoch(now));
  // This is the range before any sample arrives. Widened, 0..100 gives ticks every 20 with no
  // decimals.
  SetDegreeRange(0, 100, true);
  for (int ch = 0; ch < trend::kChannels; ++ch) {
    auto* s = new QLineSeries;
    s->setName(QStringLiteral("CH%1").arg(ch + 1));
    s->setPen(QPen(kColours[static_cast<std::size_t>(ch)], 2));
    chart_->addSeries(s);
    s->attachAxis(timeAxis_);
    s->attachAxis(degreeAxis_);
    series_[static_cast<std::size_t>(ch)] = s;
    // The path item, parented to the chart, carries the channel's actual line. The QLineSeries
    // above stays empty and exists for its legend entry and for mapToPosition in PlaceLines.
    auto* path = new QGraphicsPathItem(chart_);
    path->setPen(QPen(kColours[static_cast<std::size_t>(ch)], 2));
    path->setZValue(kLinesZ);
    paths_[static_cast<std::size_t>(ch)] = path;
    for (QLegendMarker* m : chart_->legend()->markers(s)) {
      // Clicking a legend entry toggles that channel. SetChannelShown takes 1-based channel
      // numbers, hence ch + 1.
      connect(m, &QLegendMarker::clicked, this, [this, ch] { SetChannelShown(ch + 1, !shown_[static_cast<std::size_t>(ch)]); });
    }
  }
  // The lines follow the plot area when it moves (a resize, wider axis labels).
  connect(chart_, &QChart::plotAreaChanged, this, [this] { PlaceLines(); });
  view_ = new QChartView(chart_, this);
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setMinimumSize(600, 360);
}

// The poll's controls, the PNG and the recording, in one row.
QHBoxLayout* TrendWindow::MakeControls() {
  start_ = new QPushButton(texts::kTrendStart, this);
  start_->setObjectName(QStringLiteral("cmdTrendStart"));
  interval_ = new QComboBox(this);
  for (int s : trend::TrendPoller::kIntervalsS) interval_->addItem(texts::Seconds(s), s);
  interval_->setCurrentIndex(interval_->findData(trend::TrendPoller::kFirstIntervalS));
  span_ = new QComboBox(this);
  span_->addItems(texts::TrendSpans());
  // Index 1 picks the second span; the span texts and the window's span table are read by the same
  // index.
  span_->setCurrentIndex(1);
  pause_ = new QCheckBox(texts::kTrendPause, this);
  frames_ = new QCheckBox(texts::kTrendShowFrames, this);
  png_ = new QPushButton(texts::kTrendSavePng, this);
  record_ = new QPushButton(texts::kTrendRecord, this);
  connect(start_, &QPushButton::clicked, this, [this] { ToggleStart(); });
  // The poller restarts its timer with the new interval when it is running, so the status line is
  // refreshed to show the new seconds.
  connect(interval_, &QComboBox::currentIndexChanged, this, [this] {
    poller_->SetIntervalSeconds(interval_->currentData().toInt());
    if (poller_->Running()) ShowPolling();
  });
  connect(span_, &QComboBox::currentIndexChanged, this, [this] { Redraw(); });
  // Pause only stops the redraws from Take, TakeModule and resizeEvent. Samples keep going into
  // the histories, and unticking the box catches up with one Redraw.
  connect(pause_, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) Redraw();
  });
  connect(frames_, &QCheckBox::toggled, this, [this](bool on) { poller_->SetShowInMonitor(on); });
  connect(png_, &QPushButton::clicked, this, [this] { SavePng(); });
  connect(record_, &QPushButton::clicked, this, [this] { ToggleRecording(); });

  auto* controls = new QHBoxLayout;
  controls->addWidget(start_);
  controls->addWidget(new QLabel(texts::kTrendInterval, this));
  controls->addWidget(interval_);
  controls->addWidget(new QLabel(texts::kTrendSpan, this));
  controls->addWidget(span_);
  controls->addWidget(pause_);
  controls->addWidget(frames_);
  controls->addStretch();
  controls->addWidget(png_);
  controls->addWidget(record_);
  return controls;
}

// Whose channels are shown, the recording of every module, and the degree axis's range.
QHBoxLayout* TrendWindow::MakeViewControls() {
  station_ = new QComboBox(this);
  // Data -1 marks the station box's own entry. Take shows values only while it is chosen, and
  // Shown falls back to history_ for any data that has no module history.
  station_->addItem(texts::kTrendStationBox, -1);
  allModules_ = new QCheckBox(texts::kTrendAllModules, this);
  typedRange_ = new QCheckBox(texts::kTrendTypedRange, this);
  rangeLow_ = new QLineEdit(QStringLiteral("0"), this);
  rangeHigh_ = new QLineEdit(QStringLiteral("100"), this);
  for (QLineEdit* box : {rangeLow_, rangeHigh_}) {
    box->setMaximumWidth(80);
    // A typed range is read again only when editing ends, and only while its box is ticked.
    connect(box, &QLineEdit::editingFinished, this, [this] {
      if (typedRange_->isChecked()) Redraw();
    });
  }
  connect(station_, &QComboBox::currentIndexChanged, this, [this] { ShowChosen(); });
  connect(typedRange_, &QCheckBox::toggled, this, [this] { Redraw(); });
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(texts::kTrendModule, this));
  row->addWidget(station_);
  row->addWidget(allModules_);
  row->addStretch();
  row->addWidget(typedRange_);
  row->addWidget(new QLabel(texts::kTrendRangeLow, this));
  row->addWidget(rangeLow_);
  row->addWidget(new QLabel(texts::kTrendRangeHigh, this));
  row->addWidget(rangeHigh_);
  return row;
}

// The latest values, as the main window shows them, the last good poll and the misses.
QGridLayout* TrendWindow::MakeValues() {
  auto* values = new QGridLayout;
  for (int ch = 0; ch < trend::kChannels; ++ch) {
    auto* name = new QLabel(QStringLiteral("CH%1").arg(ch + 1), this);
    QPalette pal = name->palette();
    pal.setColor(QPalette::WindowText, kColours[static_cast<std::size_t>(ch)]);
    name->setPalette(pal);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* value = new QLabel(texts::kTrendNever, this);
    value->setMinimumWidth(70);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setFrameShape(QFrame::StyledPanel);
    values_[static_cast<std::size_t>(ch)] = value;
    values->addWidget(name, ch, 0);
    values->addWidget(value, ch, 1);
  }
  lastGood_ = new QLabel(texts::kTrendLastGood + texts::kTrendNever, this);
  missed_ = new QLabel(texts::Missed(0), this);
  values->addWidget(lastGood_, trend::kChannels, 0, 1, 2);
  values->addWidget(missed_, trend::kChannels + 1, 0, 1, 2);
  // The stretch row after the last label keeps the values packed at the top of their column.
  values->setRowStretch(trend::kChannels + 2, 1);
  return values;
}

TrendWindow::~TrendWindow() {
  polledConn_.Disconnect();
  stoppedConn_.Disconnect();
  recorder_.Close();
}

// ---------------------------------------------------------------- polling

void TrendWindow::ToggleStart() {
  // Stop raises Stopped, whose handler resets the button and the status line, so nothing more is
  // done here.
  if (poller_->Running()) {
    poller_->Stop(trend::StopReason::Operator);
    return;
  }
  switch (poller_->Start()) {
    case trend::StartRefusal::PortClosed:
      status_->setText(texts::kTrendPortClosedStart);
      return;
    case trend::StartRefusal::BadStation:
      status_->setText(texts::kTrendBadStation);
      return;
    case trend::StartRefusal::None:
      break;
  }
  start_->setText(texts::kTrendStop);
  if (!poller_->Silent()) ShowPolling();
}

void TrendWindow::ShowPolling() { status_->setText(texts::TrendPolling(poller_->IntervalSeconds())); }

void TrendWindow::Stopped(trend::StopReason why) {
  start_->setText(texts::kTrendStart);
  switch (why) {
    case trend::StopReason::Operator: status_->setText(texts::kTrendStopped); break;
    case trend::StopReason::PortClosed: status_->setText(texts::kTrendPortClosed); break;
    case trend::StopReason::PortLost: status_->setText(texts::kTrendPortLost); break;
    case trend::StopReason::Detecting: status_->setText(texts::kTrendDetecting); break;
    case trend::StopReason::SendFailed: status_->setText(texts::kTrendSendFailed); break;
  }
}

void TrendWindow::Take(const trend::Reading& reading, bool redraw) {
  // Every poll becomes a sample, answered or not, so a missed poll shows as a gap. ShowValues
  // ignores readings without registers.
  history_.Add(reading.ms, reading.temps);
  // Values follow this poll only while the station box's entry is chosen; a chosen module gets its
  // values from TakeModule.
  if (station_->currentData().toInt() < 0) ShowValues(reading);
  missed_->setText(texts::Missed(poller_->Missed()));
  if (poller_->Running()) {
    if (poller_->Silent()) {
      status_->setText(texts::TrendSilent(poller_->MissedInRow()));
    } else {
      ShowPolling();
    }
  }
  // A file without a station column records here. A file with one gets its rows only from
  // TakeModule.
  if (recorder_.Recording() && !recorder_.StationColumn()) Record(reading, std::nullopt);
  if (redraw && !pause_->isChecked()) Redraw();
}

void TrendWindow::TakeModule(int station, const trend::Reading& reading) {
  // A station's first reading creates its history and a box entry. The entry goes after index 0 in
  // station order: with 3 and 10 listed, 7 goes between them.
  auto [it, added] = modules_.try_emplace(station);
  it->second.Add(reading.ms, reading.temps);
  if (added) {
    int at = 1;  // after the station box's entry, in the order of the stations
    while (at < station_->count() && station_->itemData(at).toInt() < station) ++at;
    station_->insertItem(at, texts::TrendStation(station), station);
  }
  const bool chosen = station_->currentData().toInt() == station;
  if (chosen) ShowValues(reading);
  if (recorder_.Recording() && recorder_.StationColumn()) Record(reading, station);
  // Only readings of the chosen module redraw the chart.
  if (chosen && !pause_->isChecked()) Redraw();
}

void TrendWindow::ShowValues(const trend::Reading& reading) {
  if (!reading.temps) return;
  for (int ch = 0; ch < trend::kChannels; ++ch) {
    const float tenths = (*reading.temps)[static_cast<std::size_t>(ch)];
    values_[static_cast<std::size_t>(ch)]->setText(QString::fromStdString(Module1::TemperatureText(tenths)));
  }
  lastGood_->setText(texts::kTrendLastGood + Clock(reading.ms));
}

const trend::TrendHistory& TrendWindow::Shown() const {
  const auto it = modules_.find(station_->currentData().toInt());
  return it == modules_.end() ? history_ : it->second;
}

// Another channel set chosen: its latest values and its lines.
void TrendWindow::ShowChosen() {
  for (QLabel* value : values_) value->setText(texts::kTrendNever);
  lastGood_->setText(texts::kTrendLastGood + texts::kTrendNever);
  const trend::TrendHistory& h = Shown();
  // Walks back from the newest sample to the last answered one, so a module whose latest poll
  // missed still shows its last known values.
  for (std::size_t i = h.Size(); i-- > 0;) {
    if (h.At(i).answered) {
      ShowValues({h.At(i).ms, h.At(i).temps});
      break;
    }
  }
  // The old lines are cleared first, because Redraw returns early on an empty history. PlaceLines
  // then empties the paths instead of leaving the previous set's lines.
  for (auto& line : lines_) line = {};
  Redraw();
  PlaceLines();
}

void TrendWindow::Record(const trend::Reading& reading, std::optional<int> station) {
  const bool written = station ? recorder_.WriteStation(*station, reading) : recorder_.Write(reading);
  if (written) {
    ShowRecording();
    return;
  }
  // A failed write has already ended the recording, so the button and the all-modules box go back
  // to their idle state.
  record_->setText(texts::kTrendRecord);
  allModules_->setEnabled(true);
  // A file that is gone has no errno text, so it gets its own message; any other failure reports
  // the reason and the rows kept.
  if (recorder_.Gone()) {
    recordLine_->setText(texts::TrendRecordGone(recordPath_));
    platform_.messages.Show(this, texts::kTrendTitle, texts::TrendFileGone(recordPath_), QMessageBox::Critical);
  } else {
    const QString why = QString::fromStdString(recorder_.Error());
    recordLine_->setText(texts::TrendRecorded(recordPath_, recorder_.Rows()));
    platform_.messages.Show(this, texts::kTrendTitle, texts::TrendWriteFailed(recordPath_, why, recorder_.Rows()),
                            QMessageBox::Critical);
  }
}

// ---------------------------------------------------------------- drawing

void TrendWindow::Redraw() {
  const trend::TrendHistory& history = Shown();
  const auto typed = TypedRange();
  // A typed range is applied even before any sample. An invalid one yields nothing and leaves the
  // bad-range status set by TypedRange.
  if (typed) SetDegreeRange(typed->first, typed->second, false);
  if (history.Empty()) return;
  // The clamp keeps an index of -1 (an empty box) inside the span table.
  const std::int64_t span = kSpansMs[std::clamp(span_->currentIndex(), 0, 3)];
  const std::int64_t to = history.Latest().ms;
  // A span of 0 or less means the whole history, starting at its first sample.
  std::int64_t from = span > 0 ? to - span : history.At(0).ms;
  // A lone sample gives from == to, which Draw rejects. Stretching the range back one second keeps
  // the axis and the line drawable.
  if (from >= to) from = to - 1000;
  // One column per plot pixel, so Draw gives each channel at most two points per pixel.
  const int columns = chart_->plotArea().width() > 10 ? static_cast<int>(chart_->plotArea().width()) : kFallbackColumns;
  std::optional<double> low, high;
  for (int ch = 0; ch < trend::kChannels; ++ch) {
    const auto c = static_cast<std::size_t>(ch);
    trend::Line& line = lines_[c];
    // Hidden channels get an empty line, which also keeps them out of the automatic degree range.
    line = shown_[c] ? history.Draw(ch, from, to, columns) : trend::Line{};
    int points = 0;
    for (const auto& run : line.runs) points += static_cast<int>(run.size());
    runsDrawn_[c] = static_cast<int>(line.runs.size());
    pointsDrawn_[c] = points;
    if (line.low && (!low || *line.low < *low)) low = line.low;
    if (line.high && (!high || *line.high > *high)) high = line.high;
  }
  timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
  if (low && high && !typed) {
    // Example: lines from 20 to 30 give a margin of 1, so 19..31 is asked for. NiceTicks picks
    // step 2 and widens it to 18..32, which is eight ticks.
    const double margin = std::max(kMinMarginDegrees, (*high - *low) * 0.1);
    SetDegreeRange(*low - margin, *high + margin, true);
  }
  PlaceLines();
}

// Ticks on round values: the automatic range is widened to whole steps, a typed one is
// kept as typed with its ticks on the round values inside it.
void TrendWindow::SetDegreeRange(double low, double high, bool widen) {
  // For a typed range only the step and the decimals are used. Typed 3..17 gets step 5, so with
  // the anchor at 0 the ticks fall on 5, 10 and 15 inside the typed limits.
  const trend::AxisTicks ticks = trend::NiceTicks(low, high);
  degreeAxis_->setTickInterval(ticks.step);
  // The decimals follow the step: a step of 0.2 gives %.1f and a step of 5 gives %.0f.
  degreeAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(ticks.decimals));
  if (widen) {
    degreeAxis_->setRange(ticks.low, ticks.high);
  } else {
    degreeAxis_->setRange(low, high);
  }
}

std::optional<std::pair<double, double>> TrendWindow::TypedRange() {
  if (!typedRange_->isChecked()) return std::nullopt;
  bool lowOk = false, highOk = false;
  const double low = rangeLow_->text().trimmed().toDouble(&lowOk);
  const double high = rangeHigh_->text().trimmed().toDouble(&highOk);
  // Both boxes must parse to finite numbers, with low strictly below high.
  if (!lowOk || !highOk || !std::isfinite(low) || !std::isfinite(high) || low >= high) {
    status_->setText(texts::kTrendBadRange);
    return std::nullopt;
  }
  return std::pair{low, high};
}

// Each channel's runs as one path over the plot area: what is drawn is bounded by the
// chart's width (TrendHistory::Draw), not by the number of gaps in the line.
void TrendWindow::PlaceLines() {
  // The axes are linear: two corners mapped by the chart give every point's place.
  const double x0 = static_cast<double>(timeAxis_->min().toMSecsSinceEpoch());
  const double x1 = static_cast<double>(timeAxis_->max().toMSecsSinceEpoch());
  const double y0 = degreeAxis_->min(), y1 = degreeAxis_->max();
  // With no usable range (a degenerate axis) the paths are left as they were.
  if (x1 <= x0 || y1 <= y0) return;
  const QPointF a = chart_->mapToPosition(QPointF(x0, y0), series_[0]);
  const QPointF b = chart_->mapToPosition(QPointF(x1, y1), series_[0]);
  // The scale per axis unit comes from two mapped corners. sy is negative, because higher degrees
  // sit higher on screen, where y is smaller.
  const double sx = (b.x() - a.x()) / (x1 - x0), sy = (b.y() - a.y()) / (y1 - y0);
  auto place = [&](const trend::Point& p) { return QPointF(a.x() + (p.ms - x0) * sx, a.y() + (p.degrees - y0) * sy); };
  for (std::size_t c = 0; c < paths_.size(); ++c) {
    QPainterPath path;
    for (const auto& run : lines_[c].runs) {
      // A single point has nothing to join, so it draws nothing.
      if (run.size() < 2) continue;  // a lone point joins nothing
      path.moveTo(place(run.front()));
      for (std::size_t i = 1; i < run.size(); ++i) path.lineTo(place(run[i]));
    }
    paths_[c]->setPath(path);
  }
}

void TrendWindow::SetChannelShown(int channel, bool shown) {
  if (channel < 1 || channel > trend::kChannels) return;
  shown_[static_cast<std::size_t>(channel - 1)] = shown;
  ShowLegendState(channel);
  Redraw();
}

void TrendWindow::ShowLegendState(int channel) {
  const auto c = static_cast<std::size_t>(channel - 1);
  for (QLegendMarker* m : chart_->legend()->markers(series_[c])) {
    QColor colour = kColours[c];
    // Hidden channels keep their legend entry, dimmed, so they can be clicked back on.
    colour.setAlphaF(shown_[c] ? 1.0f : 0.25f);
    m->setBrush(colour);
    QColor label = m->labelBrush().color();
    label.setAlphaF(shown_[c] ? 1.0f : 0.4f);
    m->setLabelBrush(label);
  }
}

void TrendWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!pause_->isChecked()) Redraw();
}

// The channel numbers here are 1-based, and the counts are those of the last Redraw.
int TrendWindow::DrawnRuns(int channel) const { return runsDrawn_[static_cast<std::size_t>(channel - 1)]; }
int TrendWindow::DrawnPoints(int channel) const { return pointsDrawn_[static_cast<std::size_t>(channel - 1)]; }

// ---------------------------------------------------------------- what is shown

QString TrendWindow::StatusText() const { return status_->text(); }
QString TrendWindow::ValueText(int channel) const { return values_[static_cast<std::size_t>(channel - 1)]->text(); }
QString TrendWindow::LastGoodText() const { return lastGood_->text(); }
QString TrendWindow::MissedText() const { return missed_->text(); }
QString TrendWindow::RecordText() const { return recordLine_->text(); }

// ---------------------------------------------------------------- files

QString TrendWindow::SuggestedName(const QString& extension) const {
  // The name is tq70- followed by the local date and time and the extension, placed in the home
  // folder.
  const QString stamp = QDateTime::fromMSecsSinceEpoch(Now()).toString(QStringLiteral("yyyyMMdd-HHmmss"));
  return QDir::home().filePath(QStringLiteral("tq70-%1.%2").arg(stamp, extension));
}

void TrendWindow::ToggleRecording() {
  if (recorder_.Recording()) {
    recorder_.Close();
    record_->setText(texts::kTrendRecord);
    allModules_->setEnabled(true);
    recordLine_->setText(texts::TrendRecorded(recordPath_, recorder_.Rows()));
    return;
  }
  const QString path = files_->SaveFile(this, texts::kTrendChooseCsv, SuggestedName("csv"), texts::kTrendCsvFilter);
  if (path.isEmpty()) return;
  const std::string file = QFile::encodeName(path).toStdString();
  recorder_.SetStationColumn(allModules_->isChecked());
  // The first Open refuses an existing file. Only after the user agrees is it opened again with
  // replace set.
  auto result = recorder_.Open(file, false);
  if (result == trend::TrendRecorder::OpenResult::Exists) {
    if (!platform_.messages.Ask(this, texts::kTrendTitle, texts::ReplaceFileQuestion(path))) return;
    result = recorder_.Open(file, true);
  }
  if (result != trend::TrendRecorder::OpenResult::Opened) {
    platform_.messages.Show(this, texts::kTrendTitle,
                            texts::CannotWrite(path, QString::fromStdString(recorder_.Error())),
                            QMessageBox::Critical);
    return;
  }
  recordPath_ = path;
  record_->setText(texts::kTrendStopRecord);
  allModules_->setEnabled(false);  // one kind of row per file
  ShowRecording();
}

void TrendWindow::ShowRecording() { recordLine_->setText(texts::TrendRecording(recordPath_, recorder_.Rows())); }

void TrendWindow::SavePng() {
  const QString path = files_->SaveFile(this, texts::kTrendChoosePng, SuggestedName("png"), texts::kTrendPngFilter);
  if (path.isEmpty()) return;
  // An existing file is replaced only after asking. The image is the view's grab, which includes
  // the path items drawn over the chart.
  if (QFileInfo::exists(path) && !platform_.messages.Ask(this, texts::kTrendTitle, texts::ReplaceFileQuestion(path))) return;
  if (!view_->grab().save(path, "PNG")) {
    platform_.messages.Show(this, texts::kTrendTitle, texts::TrendPngFailed(path), QMessageBox::Critical);
  }
}

}  // namespace tq70
