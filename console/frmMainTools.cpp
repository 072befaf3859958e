// The tools menu's commissioning windows, made at their first opening: they borrow the
// window's engine, its port (through the profile jobs) and the station of its box.
#include "console/ProfileJobs.h"
#include "console/commissioning/BatchWindow.h"
#include "console/commissioning/CalibrationWindow.h"
#include "console/commissioning/CommissioningTexts.h"
#include "console/commissioning/RecordWindow.h"
#include "console/frmMain.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include "console/Commands.h"
#include "console/Texts.h"
#include "console/listen/CaptureSaving.h"
#include "console/listen/ListenTexts.h"
#include "console/listen/ListenWindow.h"
#include "core/WallClock.h"
#include "module/listen/CaptureLog.h"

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

// ---------------------------------------------------------------- listening and captures

void frmMain::AddListenTools(QMenu* tools) {
  tools_ = tools;
  tools->addAction(texts::kListenEntry, this, [this] { OpenListen(); });
  ownCapture_ = std::make_unique<listen::CaptureLog>();
  framesConn_ = engine_->Frames.Connect([this](module::FrameDirection direction, std::span<const std::uint8_t> bytes) {
    ownCapture_->AddOwn(direction, ByteArray(bytes.begin(), bytes.end()), SystemWallMs() * 1000);
  });
  // The monitor's own menu, with the capture of the frames it shows.
  monitor_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(monitor_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu* menu = monitor_->createStandardContextMenu();
    menu->addSeparator();
    menu->addAction(ownCapture_->Saving() ? texts::kStopCapture : texts::kSaveCapture, this, [this] { SaveOwnCapture(); });
    menu->exec(monitor_->mapToGlobal(at));
    delete menu;
  });
}

void frmMain::SetCaptureFileChooser(IFileChooser* files) {
  captureFiles_ = files;
  if (listen_) listen_->SetFileChooser(files);
}

void frmMain::SaveOwnCapture() {
  if (ownCapture_->Saving()) {
    ownCapture_->Stop();
    AppendMonitor(CaptureState(*ownCapture_));
    return;
  }
  QtFileChooser qtFiles;
  const QString said =
      SaveCapture(this, platform_, captureFiles_ != nullptr ? *captureFiles_ : qtFiles, *ownCapture_, texts::kSaveCapture);
  if (!said.isEmpty()) AppendMonitor(said);
}

void frmMain::OpenListen() {
  if (!listen_) {
    listen_ = std::make_unique<ListenWindow>(
        *engine_, platform_,
        ListenWindow::Hooks{[this](bool on) { SetListening(on); }, [this](const QString& line) { AppendMonitor(line); }},
        this);
    if (captureFiles_ != nullptr) listen_->SetFileChooser(captureFiles_);
  }
  listen_->show();
  listen_->raise();
}

void frmMain::SetListening(bool on) {
  listening_ = on;
  for (const CommandSpec& spec : CommandTable()) {
    if (spec.action != Action::Send && spec.action != Action::Detect) continue;
    if (QPushButton* b = Button(spec.button)) {
      b->setEnabled(!on);
      b->setToolTip(on ? texts::kNotWhileListening : QString());
    }
  }
  tools_->setToolTipsVisible(true);
  for (QAction* action : tools_->actions()) {
    if (action->text() == texts::kListenEntry) continue;
    action->setEnabled(!on);
    action->setToolTip(on ? texts::kNotWhileListening : action->text());
  }
  if (!on) portPanel_->SetButtonState();
}

bool frmMain::RefusedWhileListening(const CommandSpec& spec) {
  if (!listening_ || (spec.action != Action::Send && spec.action != Action::Detect)) return false;
  Message(texts::kProgramTitle, texts::kNotWhileListening, QMessageBox::Information);
  return true;
}

}  // namespace tq70
