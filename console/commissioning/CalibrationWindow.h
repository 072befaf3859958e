#pragma once
// 工具 → 偏移校准: the chosen channels against a reference temperature. The readings go
// through the request engine as the trend's polls do (one request on the line at a time,
// the main window's CH fields follow); the present offsets are read and the proposals
// written by the module library on the borrowed port, the same composition as
// 偏移值设置 and tq70ctl calibrate. The arithmetic is module/Calibration's.
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "console/Platform.h"
#include "console/RequestEngine.h"
#include "console/commissioning/ModuleJob.h"
#include "console/commissioning/RecordDetailsForm.h"
#include "console/trend/TrendPoller.h"
#include "module/Calibration.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tq70 {

// A calibration that ran to its check, for the record of the same module.
struct CalibrationResult {
  std::uint16_t moduleId = 0;
  std::array<module::ChannelCalibration, module::kChannels> channels;
};

class CalibrationWindow : public QWidget {
 public:
  enum class Phase { Idle, Reading, Proposed, Checking, Done };
  enum Column { kMean, kSpread, kBefore, kProposed, kAfter, kResidual, kState, kColumns };

  // `held` hears what the write left the module holding.
  CalibrationWindow(RequestEngine& engine, ConsolePlatform& platform, trend::TrendPoller::Station station,
                    ModuleJob withModule, ModuleHeld held, QWidget* parent = nullptr);
  ~CalibrationWindow() override;

  // The buttons, as the operator uses them.
  void Start();
  void Write();
  void Cancel();

  Phase CurrentPhase() const { return phase_; }
  QCheckBox* ChannelBox(int channel) const { return chosen_[static_cast<std::size_t>(channel - 1)]; }
  QLineEdit* ChannelReferenceBox(int channel) const { return references_[static_cast<std::size_t>(channel - 1)]; }
  QLineEdit* ReferenceBox() const { return reference_; }
  RecordDetailsForm* ReferenceDetails() const { return referenceDetails_; }
  QSpinBox* SamplesBox() const { return samples_; }
  QDoubleSpinBox* SpreadBox() const { return spread_; }
  QPushButton* StartButton() const { return start_; }
  QPushButton* WriteButton() const { return write_; }
  QString CellText(int channel, Column column) const;
  QString StatusText() const;
  const std::array<module::ChannelCalibration, module::kChannels>& Channels() const { return channels_; }
  // The last calibration that was written and checked since the window was made.
  const std::optional<CalibrationResult>& LastResult() const { return last_; }
  trend::TrendPoller& Poller() { return *poller_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool ReadSettings();
  void Polled(const trend::Reading& reading);
  void Stopped(trend::StopReason why);
  void PassDone();
  void Abort(const QString& why);
  void Show();
  void SetPhase(Phase phase);
  void Warn(const QString& text);

  RequestEngine& engine_;
  ConsolePlatform& platform_;
  trend::TrendPoller::Station station_;
  ModuleJob withModule_;
  ModuleHeld held_;
  std::unique_ptr<trend::TrendPoller> poller_;
  ScopedConnection polledConn_, stoppedConn_;

  Phase phase_ = Phase::Idle;
  std::uint8_t runStation_ = 0;  // the station the run reads and writes
  module::CalibrationSettings settings_;
  module::ModuleConfig config_;
  module::ModuleInfo info_;
  std::vector<module::TemperatureRow> readings_;
  std::array<module::ChannelCalibration, module::kChannels> channels_{};
  std::optional<CalibrationResult> last_;

  std::array<QCheckBox*, module::kChannels> chosen_{};
  std::array<QLineEdit*, module::kChannels> references_{};
  std::array<std::array<QLabel*, kColumns>, module::kChannels> cells_{};
  QLineEdit* reference_ = nullptr;
  QSpinBox* samples_ = nullptr;
  QDoubleSpinBox* spread_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* write_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QLabel* stationLabel_ = nullptr;
  QLabel* status_ = nullptr;
  RecordDetailsForm* referenceDetails_ = nullptr;  // the reference and tolerance, kept for the record
};

}  // namespace tq70
