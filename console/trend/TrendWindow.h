#pragma once
// The trend window: the eight channels over time (Qt Charts), their latest values, the
// poll's controls and the recording to a file. The data path (TrendHistory,
// TrendPoller, TrendRecorder) is plain; this window shows it and asks the operator.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "console/Platform.h"
#include "console/RequestEngine.h"
#include "console/FileChooser.h"
#include "console/trend/TrendHistory.h"
#include "console/trend/TrendPoller.h"
#include "console/trend/TrendRecorder.h"

class QChart;
class QChartView;
class QCheckBox;
class QGraphicsPathItem;
class QGridLayout;
class QHBoxLayout;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineEdit;
class QLineSeries;
class QPushButton;
class QValueAxis;

namespace tq70 {

class TrendWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::int64_t kSpansMs[] = {60'000, 600'000, 3'600'000, 0};  // 0: everything

  TrendWindow(RequestEngine& engine, ConsolePlatform& platform, trend::TrendPoller::Station station,
              QWidget* parent = nullptr);
  ~TrendWindow() override;

  // Where the time of a poll comes from (ms since the epoch); the system clock unless a
  // test or a measurement puts its own.
  void SetWallClock(WallClock now) { wall_ = std::move(now); }
  void SetFileChooser(IFileChooser* chooser) { files_ = chooser ? chooser : &qtFiles_; }

  // One poll's outcome, as the poller reports it: kept, shown, recorded.
  void Take(const trend::Reading& reading, bool redraw = true);
  // One poll of a module on the bus (the bus window's): kept as that station's channel
  // set, shown when it is chosen, recorded when the recording takes every module.
  void TakeModule(int station, const trend::Reading& reading);
  // Draws the chart again from the history.
  void Redraw();

  // The controls, as the operator uses them.
  void ToggleStart();
  void ToggleRecording();
  void SavePng();
  QPushButton* StartButton() const { return start_; }
  QComboBox* IntervalList() const { return interval_; }
  QComboBox* SpanList() const { return span_; }
  QCheckBox* PauseBox() const { return pause_; }
  QCheckBox* FramesBox() const { return frames_; }
  QPushButton* RecordButton() const { return record_; }
  // Whose channels are shown: the station box's poll, or a module of the bus.
  QComboBox* StationList() const { return station_; }
  QCheckBox* AllModulesBox() const { return allModules_; }
  // The degree axis: automatic, or the range typed beside it.
  QCheckBox* TypedRangeBox() const { return typedRange_; }
  QLineEdit* RangeLowBox() const { return rangeLow_; }
  QLineEdit* RangeHighBox() const { return rangeHigh_; }
  QValueAxis* DegreeAxis() const { return degreeAxis_; }

  // What the window shows.
  QString StatusText() const;
  QString ValueText(int channel) const;  // 1..8
  QString LastGoodText() const;
  QString MissedText() const;
  QString RecordText() const;
  // The runs of the channel's line drawn now (0 when hidden or empty), and its points.
  int DrawnRuns(int channel) const;
  int DrawnPoints(int channel) const;
  void SetChannelShown(int channel, bool shown);
  bool ChannelShown(int channel) const { return shown_[static_cast<std::size_t>(channel - 1)]; }

  trend::TrendPoller& Poller() { return *poller_; }
  trend::TrendHistory& History() { return history_; }
  trend::TrendRecorder& Recorder() { return recorder_; }
  QChartView* ChartView() const { return view_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void MakeChart();
  QHBoxLayout* MakeControls();
  QHBoxLayout* MakeViewControls();
  // The history of the channel set chosen in the station list.
  const trend::TrendHistory& Shown() const;
  void ShowValues(const trend::Reading& reading);
  void ShowChosen();
  // Writes one row; false when the recording ended (said to the operator).
  void Record(const trend::Reading& reading, std::optional<int> station);
  // The typed range, or nothing (with the reason in the status line) when it is not used.
  std::optional<std::pair<double, double>> TypedRange();
  void SetDegreeRange(double low, double high, bool widen);
  QGridLayout* MakeValues();
  void Stopped(trend::StopReason why);
  void ShowPolling();
  void ShowRecording();
  void ShowLegendState(int channel);
  void PlaceLines();
  QString SuggestedName(const QString& extension) const;
  std::int64_t Now() const { return wall_(); }

  ConsolePlatform& platform_;
  WallClock wall_;
  QtFileChooser qtFiles_;
  IFileChooser* files_ = &qtFiles_;
  trend::TrendHistory history_;
  std::map<int, trend::TrendHistory> modules_;  // the bus's modules, by station
  std::unique_ptr<trend::TrendPoller> poller_;
  trend::TrendRecorder recorder_;
  QString recordPath_;

  QChart* chart_ = nullptr;
  QChartView* view_ = nullptr;
  QDateTimeAxis* timeAxis_ = nullptr;
  QValueAxis* degreeAxis_ = nullptr;
  // Per channel: an empty series for its legend entry and the axes, and the path its
  // line is drawn as, from the runs last drawn.
  std::array<QLineSeries*, trend::kChannels> series_{};
  std::array<QGraphicsPathItem*, trend::kChannels> paths_{};
  std::array<trend::Line, trend::kChannels> lines_{};
  std::array<int, trend::kChannels> runsDrawn_{};
  std::array<int, trend::kChannels> pointsDrawn_{};
  std::array<bool, trend::kChannels> shown_{true, true, true, true, true, true, true, true};

  QPushButton* start_ = nullptr;
  QComboBox* interval_ = nullptr;
  QComboBox* span_ = nullptr;
  QCheckBox* pause_ = nullptr;
  QCheckBox* frames_ = nullptr;
  QPushButton* png_ = nullptr;
  QPushButton* record_ = nullptr;
  QComboBox* station_ = nullptr;
  QCheckBox* allModules_ = nullptr;
  QCheckBox* typedRange_ = nullptr;
  QLineEdit* rangeLow_ = nullptr;
  QLineEdit* rangeHigh_ = nullptr;
  std::array<QLabel*, trend::kChannels> values_{};
  QLabel* lastGood_ = nullptr;
  QLabel* missed_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* recordLine_ = nullptr;
  ScopedConnection polledConn_, stoppedConn_;
};

}  // namespace tq70
