#pragma once
// 工具 → 调试记录: reads the module and saves its commissioning record, an archival PDF and
// the same content as JSON beside it (record/RecordPdf and module/CommissioningRecord, as
// tq70ctl record). A calibration of the same module made since the calibration window
// opened goes in. The technician's details (name, note, reference, tolerance) are kept in
// the settings for the next record (RecordDetailsForm).
#include <functional>
#include <optional>

#include <QWidget>

#include "console/FileChooser.h"
#include "console/Platform.h"
#include "console/commissioning/CalibrationWindow.h"
#include "console/commissioning/ModuleJob.h"
#include "console/commissioning/RecordDetailsForm.h"
#include "module/CommissioningRecord.h"

class QLabel;
class QPushButton;

namespace tq70 {

class RecordWindow : public QWidget {
 public:
  using LastCalibration = std::function<std::optional<CalibrationResult>()>;
  using MonitorLine = std::function<void(const QString&)>;

  RecordWindow(ConsolePlatform& platform, ModuleJob withModule, LastCalibration lastCalibration, MonitorLine monitor,
               QWidget* parent = nullptr);

  void SetFileChooser(IFileChooser* chooser) { files_ = chooser ? chooser : &qtFiles_; }
  // The button: read, choose the file, write both.
  void Save();

  RecordDetailsForm* Details() const { return details_; }
  QLineEdit* OperatorBox() const { return details_->OperatorBox(); }
  QLineEdit* NoteBox() const { return details_->NoteBox(); }
  QString StatusText() const;
  // The record last saved.
  const std::optional<module::CommissioningRecord>& LastRecord() const { return last_; }

 private:
  void Warn(const QString& text);

  ConsolePlatform& platform_;
  ModuleJob withModule_;
  LastCalibration lastCalibration_;
  MonitorLine monitor_;
  QtFileChooser qtFiles_;
  IFileChooser* files_ = &qtFiles_;
  std::optional<module::CommissioningRecord> last_;

  RecordDetailsForm* details_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace tq70
