// The tools menu's commissioning windows, made at their first opening: they borrow the
// window's engine, its port (through the profile jobs) and the station of its box. What
// the tools' writes leave a module holding comes back to the window's boxes and lists, and
// the port and station follow a module a profile restarted.
#include <QComboBox>
#include <QLineEdit>

#include "console/Commands.h"
#include "console/ProfileJobs.h"
#include "console/Texts.h"
#include "console/commissioning/BatchWindow.h"
#include "console/commissioning/CalibrationWindow.h"
#include "console/commissioning/CommissioningTexts.h"
#include "console/commissioning/RecordWindow.h"
#include "console/Texts.h"
#include "console/frmMain.h"
#include "module/ModuleSettings.h"
#include "protocol/Codings.h"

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

void frmMain::ShowHeld(std::uint8_t station, const std::optional<module::ModuleConfig>& now) {
  // If the box holds no valid station, nothing is shown.
  const auto target = TargetStation();
  if (!target) return;
  // Station 0 names whichever module answers: the one the tool wrote to.
  const int named = *target;
  // Example: with 5 in the box, a write to station 7 changes nothing; with 0 in the box, it is
  // shown.
  if (named != station && named != Module1::kBroadcastStation) return;
  const auto choose = [this](const std::string& name, std::optional<int> code) {
    QComboBox* list = List(name);
    // A code within the list's range selects that entry.
    if (code && *code >= 0 && *code < list->count()) {
      list->setCurrentIndex(*code);
    } else if (list->isEditable()) {  // unknown, or a code the list does not have
      list->setCurrentIndex(-1);
      // An editable list shows the prompt text with no item chosen, which ChosenPosition reads as
      // -1.
      list->setEditText(texts::kChoosePrompt);
    } else {
      list->setCurrentIndex(-1);
    }
  };
  for (int ch = 1; ch <= module::kChannels; ++ch) {
    const auto i = static_cast<std::size_t>(ch - 1);
    // A blank box is refused by 设置 and 设置所有 until the operator reads or types.
    TextBox(ChannelControl("just", ch))->setText(now ? QString::fromStdString(module::OffsetText(now->offsets[i])) : " ");
    choose(ChannelControl("Array_type_CH", ch), now ? std::optional<int>(now->types[i]) : std::nullopt);
  }
  // Without a known configuration, the station, baud, stop and parity controls keep what they
  // held.
  if (!now) return;
  TextBox("fhGPRSaddr")->setText(QString::number(now->station));
  // Selecting the kBaudCode43000 position here would fire GuardBaudList, which moves the list to
  // 9600.
  choose("bt", now->baudCode);
  choose("usart_stop", now->stopCode);
  choose("usart_PS", now->parityCode);
}

void frmMain::OpenCalibration() {
  if (!calibration_) {
    // The window runs its module jobs through the profile jobs under its own title and gets the
    // station from the station box.
    calibration_ = std::make_unique<CalibrationWindow>(
        *engine_, platform_, [this] { return TargetStation(); },
        [this](const QString& firstLine, const std::function<void(module::ModuleClient&)>& job) {
          return profiles_->WithModule(texts::kCalibrationTitle, firstLine, job);
        },
        [this](std::uint8_t station, const std::optional<module::ModuleConfig>& now) { ShowHeld(station, now); },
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
          // Until the calibration window has been opened, the record window gets no result.
          return calibration_ ? calibration_->LastResult() : std::nullopt;
        },
        [this](const QString& line) { AppendMonitor(line); }, this);
  }
  record_->show();
  record_->raise();
}

void frmMain::AskToEndJob() {
  // After the operator has already agreed, further close attempts do not ask again.
  if (closeAfterJob_) return;
  const bool batch = batch_ && batch_->Running();
  // Answering no leaves the window open and the job running.
  if (!platform_.messages.Ask(this, texts::kProgramTitle, batch ? texts::kBatchCloseQuestion : texts::kJobCloseQuestion))
    return;
  // When the job ends, SetBusy(false) sees this flag and queues the close.
  closeAfterJob_ = true;
  // Only a running batch is stopped; any other job runs to its end.
  if (batch) batch_->Stop();
}

void frmMain::OpenBatch() {
  if (!batch_) {
    // No parent is passed, so this window stands on its own.
    batch_ = std::make_unique<BatchWindow>(
        platform_,
        [this](const QString& firstLine, const std::function<void(module::ModuleClient&)>& job) {
          const bool ran = profiles_->WithModule(texts::kBatchTitle, firstLine, job);
          // After a run, the box and lists follow what each module in the outcome now holds.
          if (ran && batch_ && batch_->Outcome()) ShowCommissioned(*batch_->Outcome());
          return ran;
        },
        [this](const QString& line) { AppendMonitor(line); });
  }
  batch_->show();
  batch_->raise();
}

// A commissioned module holds what its record read at the end; one that failed may hold
// part of the profile, at the factory station or at its new one.
void frmMain::ShowCommissioned(const module::CommissionOutcome& outcome) {
  for (const module::CommissionedModule& m : outcome.modules) {
    if (m.record) {
      ShowHeld(static_cast<std::uint8_t>(m.station), m.record->config);
    } else {
      // Both stations are cleared, because the module may be left at either one, and ShowHeld acts
      // only on the one the box names.
      ShowHeld(module::kFactoryStation, std::nullopt);
      ShowHeld(static_cast<std::uint8_t>(m.station), std::nullopt);
    }
  }
}

void frmMain::FollowModule(const module::ModuleConfig& before, const module::ModuleConfig& now, std::uint8_t asked) {
  const auto line = module::LineOf(now);
  // The port is followed only when the new line is known and differs from the old one.
  if (line && module::LineOf(before) != line) {
    const int rate = line->rate;
    // The parity and stop codes index the name tables directly.
    const QString parity = QString::fromUtf8(Module1::kModuleParityNames[now.parityCode]);
    const QString stop = QString::fromUtf8(Module1::kModuleStopBitNames[now.stopCode]);
    const bool followed = portPanel_->Follow(rate, line->PanelStopBits(), line->PanelParity());
    // The monitor reports whether the port panel could take the new line or not.
    AppendMonitor(followed ? texts::WindowFollows(rate, parity, stop) : texts::WindowCannotFollow(rate, parity, stop));
  }
  // A window that addressed the module by its station addresses it by its new one.
  if (asked != Module1::kBroadcastStation && before.station != now.station) {
    // Setting this box also tells an open bus window, through its textChanged signal.
    TextBox("Slaveaddr")->setText(QString::number(now.station));
    AppendMonitor(texts::StationFollows(now.station));
  }
}

// ---------------------------------------------------------------- listening and captures

void frmMain::AddListenTools(QMenu* tools) {
  // tools_ is kept so that SetListening can switch the menu's actions on and off.
  tools_ = tools;
  tools->addAction(texts::kListenEntry, this, [this] { OpenListen(); });
  ownCapture_ = std::make_unique<listen::CaptureLog>();
  framesConn_ = engine_->Frames.Connect([this](module::FrameDirection direction, std::span<const std::uint8_t> bytes) {
    // Each frame is stamped with the wall clock in milliseconds times 1000.
    ownCapture_->AddOwn(direction, ByteArray(bytes.begin(), bytes.end()), SystemWallMs() * 1000);
  });
  // The monitor's own menu, with the capture of the frames it shows.
  monitor_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(monitor_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // A new menu is made for each request and deleted once exec returns.
    QMenu* menu = monitor_->createStandardContextMenu();
    menu->addSeparator();
    // While a capture is being saved, the same entry stops it.
    menu->addAction(ownCapture_->Saving() ? texts::kStopCapture : texts::kSaveCapture, this, [this] { SaveOwnCapture(); });
    menu->exec(monitor_->mapToGlobal(at));
    delete menu;
  });
}

void frmMain::SetCaptureFileChooser(IFileChooser* files) {
  captureFiles_ = files;
  // The chooser is also kept for a listen window made later; see OpenListen.
  if (listen_) listen_->SetFileChooser(files);
}

void frmMain::SaveOwnCapture() {
  // The entry works as a switch: a capture being saved is stopped and its state is written to the
  // monitor.
  if (ownCapture_->Saving()) {
    ownCapture_->Stop();
    AppendMonitor(CaptureState(*ownCapture_));
    return;
  }
  // This local chooser is used only when no chooser has been set.
  QtFileChooser qtFiles;
  const QString said =
      SaveCapture(this, platform_, captureFiles_ != nullptr ? *captureFiles_ : qtFiles, *ownCapture_, texts::kSaveCapture);
  // An empty result means there is nothing to report.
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
    // Only sending and detection buttons are switched; the port buttons are left to the port
    // panel.
    if (spec.action != Action::Send && spec.action != Action::Detect) continue;
    if (QPushButton* b = Button(spec.button)) {
      b->setEnabled(!on);
      b->setToolTip(on ? texts::kNotWhileListening : QString());
    }
  }
  tools_->setToolTipsVisible(true);
  for (QAction* action : tools_->actions()) {
    // The listening entry stays enabled, so the listen window can always be reached.
    if (action->text() == texts::kListenEntry) continue;
    action->setEnabled(!on);
    action->setToolTip(on ? texts::kNotWhileListening : action->text());
  }
  // The loop above turned every send button back on, so the port panel reapplies its own rules.
  if (!on) portPanel_->SetButtonState();
}

bool frmMain::RefusedWhileListening(const CommandSpec& spec) {
  // This checks the same actions SetListening turns off, so Click called from code is refused as
  // well.
  if (!listening_ || (spec.action != Action::Send && spec.action != Action::Detect)) return false;
  Message(texts::kProgramTitle, texts::kNotWhileListening, QMessageBox::Information);
  return true;
}

}  // namespace tq70
