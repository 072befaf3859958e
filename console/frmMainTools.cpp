// The tools menu's commissioning windows, made at their first opening: they borrow the
// window's engine, its port (through the profile jobs) and the station of its box.
#include "console/ProfileJobs.h"
#include "console/commissioning/BatchWindow.h"
#include "console/commissioning/CalibrationWindow.h"
#include "console/commissioning/CommissioningTexts.h"
#include "console/commissioning/RecordWindow.h"
#include "console/Texts.h"
#include "console/frmMain.h"

namespace tq70 {

void frmMain::OpenCalibration() {
  if (!calibration_) {
    calibration_ = std::make_unique<CalibrationWindow>(
        *engine_, platform_, [this] { return TargetStationPrefix(); },
        [this](const QString& firstLine, const std::function<void(module::ModuleClient&)>& job) {
          return profiles_->WithModule(texts::kCalibrationTitle, firstLine, job);
        },
        this);
  }
  calibration_->show();
  calibration_->raise();
}

void frmMain::OpenRecord() {
  if (!record_) {
    record_ = std::make_unique<RecordWindow>(
        platform_,
        [this](const QString& firstLine, const std::function<void(module::ModuleClient&)>& job) {
          return profiles_->WithModule(texts::kRecordTitle, firstLine, job);
        },
        [this]() -> std::optional<CalibrationResult> {
          return calibration_ ? calibration_->LastResult() : std::nullopt;
        },
        [this](const QString& line) { AppendMonitor(line); }, this);
  }
  record_->show();
  record_->raise();
}

void frmMain::AskToEndJob() {
  if (closeAfterJob_) return;
  const bool batch = batch_ && batch_->Running();
  if (!platform_.messages.Ask(this, texts::kProgramTitle, batch ? texts::kBatchCloseQuestion : texts::kJobCloseQuestion))
    return;
  closeAfterJob_ = true;
  if (batch) batch_->Stop();
}

void frmMain::OpenBatch() {
  if (!batch_) {
    batch_ = std::make_unique<BatchWindow>(
        platform_,
        [this](const QString& firstLine, const std::function<void(module::ModuleClient&)>& job) {
          return profiles_->WithModule(texts::kBatchTitle, firstLine, job);
        },
        [this](const QString& line) { AppendMonitor(line); });
  }
  batch_->show();
  batch_->raise();
}

}  // namespace tq70
