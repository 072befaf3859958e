#pragma once
// The tools menu's bus window: scans a station range at the port's line settings, lists
// the modules found (station, identifier, types, temperatures), polls them in turn and
// copies one module's configuration to others. A row's double-click puts its station in
// the main window's station box. The scan and the poll are plain (BusScan, BusPoll);
// the copy is the profile apply's (ProfileJobs), reached through a hook.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QWidget>

#include "console/Platform.h"
#include "console/RequestEngine.h"
#include "console/bus/BusModule.h"
#include "console/bus/BusPoll.h"
#include "console/bus/BusScan.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace tq70 {

class BusWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStationColumn = 0;
  static constexpr int kMissedColumn = 11;

  struct Hooks {
    std::function<void(int station)> useStation;       // into the station box
    std::function<QString()> stationText;              // what the station box holds
    std::function<void(const QString&)> monitor;       // a line in the monitor
    std::function<void(int source, const std::vector<int>& targets)> copy;
    std::function<void(const bus::StationReading&)> polled;  // to the trend
  };

  BusWindow(RequestEngine& engine, ConsolePlatform& platform, Hooks hooks, QWidget* parent = nullptr);
  ~BusWindow() override;

  // The controls, as the operator uses them.
  void ToggleScan();
  void TogglePoll();
  void CopyToSelected();
  void UseRow(int row);
  // The station box changed: station 0 with more than one module listed is warned of once.
  void StationBoxChanged();

  QLineEdit* FromBox() const { return from_; }
  QLineEdit* ToBox() const { return to_; }
  QPushButton* ScanButton() const { return scan_; }
  QPushButton* PollButton() const { return poll_; }
  QComboBox* IntervalList() const { return interval_; }
  QComboBox* SourceList() const { return source_; }
  QTableWidget* Table() const { return table_; }
  QProgressBar* Progress() const { return progress_; }
  QString StatusText() const;
  QString Cell(int row, int column) const;

  const std::vector<bus::BusModule>& Modules() const { return modules_; }
  bus::BusScan& Scan() { return scanRun_; }
  bus::BusPoll& Poll() { return *pollRun_; }

 private:
  void MakeControls();
  void Found(const bus::BusModule& module);
  void ScanEnded(bus::ScanEnd why);
  void Polled(const bus::StationReading& r);
  void PollStopped(trend::StopReason why);
  void ShowRow(std::size_t index);
  void ShowPolling();
  bool Warned() const { return warned_; }

  ConsolePlatform& platform_;
  Hooks hooks_;
  bus::BusScan scanRun_;
  std::unique_ptr<bus::BusPoll> pollRun_;
  std::vector<bus::BusModule> modules_;
  int roundMissed_ = 0;
  bool warned_ = false;

  QLineEdit* from_ = nullptr;
  QLineEdit* to_ = nullptr;
  QPushButton* scan_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QCheckBox* frames_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* poll_ = nullptr;
  QComboBox* interval_ = nullptr;
  QComboBox* source_ = nullptr;
  QPushButton* copy_ = nullptr;
  QLabel* status_ = nullptr;
  ScopedConnection foundConn_, progressConn_, endedConn_, polledConn_, roundConn_, stoppedConn_;
};

}  // namespace tq70
