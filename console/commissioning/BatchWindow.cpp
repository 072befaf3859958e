/*
 * Builds the batch commissioning window and runs one batch per Start. ReadSettings checks
 * everything first: the profile file, the station range, an optional reference, the record details
 * and a folder that accepts records. Start then borrows the module connection through withModule_
 * and hands module::Commission a set of hooks made by Hooks. Those hooks report progress through
 * Say, which writes to the list and the monitor, and write each record through WriteRecord. They
 * also check stopAsked_ while waiting. The Run lives on Start's stack and the hooks capture it by
 * reference, so they are only valid while Start is running.
 */
#include "console/commissioning/BatchWindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

#include "console/Texts.h"
#include "console/commissioning/CommissioningTexts.h"
#include "module/TemperatureCsv.h"
#include "module/TextFile.h"
#include "record/RecordPdf.h"
#include "tq70_build_config.h"

namespace tq70 {
namespace {

// Every library call here (file reading, profile parsing, messages, record writing) is given this
// language.
constexpr auto kChinese = module::Language::Chinese;
QString Qs(const std::string& s) { return QString::fromStdString(s); }
// Encodes the name in the local filename encoding, so the std::string-taking library functions
// open the same file Qt shows.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A box with its 浏览… button beside it.
QHBoxLayout* WithBrowse(QLineEdit* box, QPushButton* browse) {
  auto* row = new QHBoxLayout;
  // The box gets stretch 1, so it widens with the window while the button keeps its size.
  row->addWidget(box, 1);
  row->addWidget(browse);
  return row;
}

}  // namespace

BatchWindow::BatchWindow(ConsolePlatform& platform, ModuleJob withModule, MonitorLine monitor)
    : QWidget(nullptr, Qt::Window), platform_(platform), withModule_(std::move(withModule)), monitor_(std::move(monitor)) {
  setWindowTitle(texts::kBatchTitle);
  setObjectName(QStringLiteral("frmBatch"));
  profile_ = new QLineEdit;
  // The default is in the "first-last" form that ReadRange parses.
  stations_ = new QLineEdit(QStringLiteral("1-8"));
  reference_ = new QLineEdit;
  folder_ = new QLineEdit(QDir::homePath());
  auto* browseProfile = new QPushButton(texts::kBrowse);
  auto* browseFolder = new QPushButton(texts::kBrowse);
  connect(browseProfile, &QPushButton::clicked, this, [this] { BrowseProfile(); });
  connect(browseFolder, &QPushButton::clicked, this, [this] { BrowseFolder(); });
  auto* form = new QFormLayout;
  form->addRow(texts::kBatchProfile, WithBrowse(profile_, browseProfile));
  form->addRow(texts::kBatchStations, stations_);
  form->addRow(texts::kBatchReference, reference_);
  form->addRow(texts::kBatchFolder, WithBrowse(folder_, browseFolder));
  details_ = new RecordDetailsForm(platform_);
  auto* recordBox = new QGroupBox(texts::kBatchRecordDetails);
  (new QVBoxLayout(recordBox))->addWidget(details_);
  start_ = new QPushButton(texts::kBatchStart);
  stop_ = new QPushButton(texts::kBatchStop);
  // Stop is only enabled while Start runs the loop; Start toggles both buttons.
  stop_->setEnabled(false);
  connect(start_, &QPushButton::clicked, this, [this] { Start(); });
  connect(stop_, &QPushButton::clicked, this, [this] { Stop(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(start_);
  buttons->addWidget(stop_);
  buttons->addStretch(1);
  progress_ = new QListWidget;
  auto* page = new QVBoxLayout(this);
  page->addLayout(form);
  page->addWidget(recordBox);
  page->addLayout(buttons);
  page->addWidget(progress_, 1);
  resize(680, 720);
}

void BatchWindow::BrowseProfile() {
  // files_ is qtFiles_ unless SetFileChooser replaced it; an empty path leaves the box unchanged.
  const QString path = files_->OpenFile(this, texts::kBatchProfile, texts::kProfileFilter);
  if (!path.isEmpty()) profile_->setText(path);
}

void BatchWindow::BrowseFolder() {
  const QString path = files_->ChooseFolder(this, texts::kBatchFolder, folder_->text().trimmed());
  if (!path.isEmpty()) folder_->setText(path);
}

void BatchWindow::Say(const QString& line) {
  progress_->addItem(line);
  progress_->scrollToBottom();
  // Every progress line also goes to the main window's monitor through the hook.
  monitor_(line);
}

void BatchWindow::Warn(const QString& text) {
  Say(text);
  // A warning is both logged like any progress line and shown in a message box.
  platform_.messages.Show(this, texts::kBatchTitle, text, QMessageBox::Warning);
}

void BatchWindow::closeEvent(QCloseEvent* event) {
  // The loop runs on the port the main window lent; a hidden loop would keep both.
  if (running_) Stop();
  QWidget::closeEvent(event);
}

// Accepts "a-b" or a single "a" within 1..247 with a <= b. For example, "3-5" gives 3..5 and "7"
// gives 7..7. "3-", "5-2", "1-2-3", "0-4" and an empty box all fail. firstStation is written even
// when the check fails.
bool BatchWindow::ReadRange(module::CommissionSettings& settings) {
  const QStringList range = stations_->text().trimmed().split('-');
  bool firstOk = false, lastOk = false;
  settings.firstStation = range.value(0).toInt(&firstOk);
  settings.lastStation = range.size() == 2 ? range.value(1).toInt(&lastOk) : settings.firstStation;
  // With a single number, value(1) was never parsed, so lastOk is forced true.
  lastOk = lastOk || range.size() == 1;
  return range.size() <= 2 && firstOk && lastOk && settings.firstStation >= 1 && settings.lastStation <= 247 &&
         settings.firstStation <= settings.lastStation;
}

// Everything a run needs, checked before anything is sent: the profile, the range, the
// reference, the technician's details and a folder that takes the records.
std::optional<BatchWindow::Run> BatchWindow::ReadSettings() {
  Run run;
  module::CommissionSettings& settings = run.settings;
  const QString path = profile_->text().trimmed();
  std::string why;
  // On failure `why` holds the reason and `text` is empty; files over the profile size limit are
  // refused too.
  const auto text = module::ReadSmallFile(LocalPath(path), module::kProfileSizeLimit, why, kChinese);
  if (!text) {
    Warn(texts::CannotRead(path, Qs(why)));
    return std::nullopt;
  }
  const module::ProfileParse parsed = module::ParseProfile(*text, kChinese);
  if (!parsed.profile) {
    QStringList lines;
    // Each problem becomes "where: what", and the lines are joined with CRLF in one warning.
    for (const auto& p : parsed.problems) lines << Qs(p.where + ": " + p.what);
    Warn(texts::ProfileProblems(path, lines.join(QStringLiteral("\r\n"))));
    return std::nullopt;
  }
  settings.profile = *parsed.profile;
  if (!ReadRange(settings)) {
    Warn(texts::kBatchBadStations);
    return std::nullopt;
  }
  // An empty reference box leaves settings.calibration unset.
  if (!reference_->text().trimmed().isEmpty()) {
    const auto value = Module1::ParseDecimal(reference_->text().trimmed().toStdString());
    if (!value || !std::isfinite(*value) || *value < module::kReferenceMinDegrees ||
        *value > module::kReferenceMaxDegrees) {
      Warn(texts::CalBadReference(texts::kBatchReference));
      return std::nullopt;
    }
    module::CalibrationSettings calibration;
    // The one value becomes the reference of every channel.
    calibration.reference.fill(*value);
    settings.calibration = calibration;
  }
  QString bad;
  // On failure Details puts the reason in `bad`.
  const auto details = details_->Details(bad);
  if (!details) {
    Warn(bad);
    return std::nullopt;
  }
  run.details = *details;
  run.folder = folder_->text().trimmed();
  // isDir is false both for a missing path and for a path that names a file.
  if (!QFileInfo(run.folder).isDir()) {
    Warn(texts::BatchNoFolder(run.folder));
    return std::nullopt;
  }
  // A module given its station and restarted must get its record: the folder is tried first.
  const QString trial = QDir(run.folder).filePath(Qs(module::RecordBaseName(settings.firstStation, 0)) + ".pdf");
  // An empty problem string means the library accepts the path.
  if (const std::string problem = module::RecordPathProblem(LocalPath(trial), kChinese); !problem.empty()) {
    Warn(texts::BatchFolderRefuses(run.folder, Qs(problem)));
    return std::nullopt;
  }
  // Details are remembered only after every check has passed, so a refused run stores nothing.
  details_->Remember();
  settings.language = kChinese;
  return run;
}

std::string BatchWindow::WriteRecord(Run& run, module::CommissioningRecord& record) {
  record.details = run.details;
  record.date = module::TemperatureCsv::LocalTime(std::chrono::system_clock::now());
  record.tool = std::string("tq70-console ") + build::kVersion;
  // Records are named from the module's station and id, with the JSON written beside the PDF.
  const QString pdf = QDir(run.folder).filePath(Qs(module::RecordBaseName(record.config.station, record.info.id)) + ".pdf");
  const QString json = Qs(module::JsonPathBeside(pdf.toStdString()));
  // Existing files are never overwritten: the message is returned as the failure, while an empty
  // string means success.
  for (const QString& path : {pdf, json})
    if (QFileInfo::exists(path)) return texts::RecordExists(path).toStdString();
  std::string why;
  if (!record::WriteRecordFiles(record, kChinese, LocalPath(pdf), why)) return why;
  // Kept so the finished hook can name the file in its line.
  run.written = pdf;
  return {};
}

module::CommissionHooks BatchWindow::Hooks(Run& run) {
  // Turns the event loop before each sleep, so the Stop button and the window stay responsive
  // while the loop blocks Start.
  const auto pause = [this](int ms) {
    platform_.doEvents();
    QThread::msleep(static_cast<unsigned long>(ms));
  };
  module::CommissionHooks hooks;
  hooks.pause = [pause](int ms) {
    // Sleeps in slices of at most 20 ms, ignoring Stop; for example, 50 ms becomes 20, 20 and 10.
    for (int waited = 0; waited < ms; waited += 20) pause(std::min(20, ms - waited));
  };
  hooks.wait = [this, pause](int ms) {
    // Same slicing, but Stop ends the wait at the next slice, and the false return tells the loop
    // to stop. A Stop during a 1000 ms wait is seen within about 20 ms.
    for (int waited = 0; waited < ms && !stopAsked_; waited += 20) pause(std::min(20, ms - waited));
    return !stopAsked_;
  };
  hooks.waiting = [this, &run](int station) {
    Say(texts::BatchWaiting(station, run.settings.factoryStation, run.first));
    // Only the first waiting line of a run gets the first-time wording.
    run.first = false;
  };
  hooks.found = [this](int station, std::uint16_t id) { Say(texts::BatchFound(station, id)); };
  hooks.seenAgain = [this](int station, std::uint16_t id) { Say(texts::BatchSeenAgain(station, id)); };
  hooks.writeRecord = [this, &run](module::CommissioningRecord& record) { return WriteRecord(run, record); };
  hooks.finished = [this, &run](const module::CommissionedModule& m) {
    // done counts only modules that finished; it feeds the stop, halt and finish lines.
    run.done += m.Done() ? 1 : 0;
    if (m.Done()) {
      Say(texts::BatchDone(m.station, m.record->info.id, run.written, m.calibration.has_value(), m.Calibrated()));
      return;
    }
    Say(texts::BatchFailed(m.station, m.foundId, Qs(m.failure)));
    // What the profile did to it: done, may have been written, not sent.
    if (m.apply)
      for (const module::ApplyStep& step : m.apply->steps)
        Say(texts::BatchStep(Qs(module::ApplyStep::StateName(step.state, kChinese)), Qs(step.Name(kChinese))));
  };
  return hooks;
}

void BatchWindow::Start() {
  auto run = ReadSettings();
  if (!run) return;
  // A previous run's stop request and outcome must not leak into this one.
  stopAsked_ = false;
  outcome_.reset();
  const module::CommissionHooks hooks = Hooks(*run);
  start_->setEnabled(false);
  stop_->setEnabled(true);
  running_ = true;
  // A ModuleError from Commission is caught inside the job, so withModule_ still returns and the
  // buttons are restored.
  std::optional<QString> portFailure;
  const bool ran = withModule_(texts::kBatchBusy, [&](module::ModuleClient& client) {
    // The factory line is the one the port is open at.
    run->settings.factoryLine = client.link().Line();
    try {
      outcome_ = module::Commission(client, run->settings, hooks);
    } catch (const module::ModuleError& e) {
      portFailure = Qs(e.Describe(kChinese));
    }
  });
  // Restored whether or not the job ran.
  running_ = false;
  start_->setEnabled(true);
  stop_->setEnabled(false);
  if (portFailure) Say(texts::BatchHalted(*portFailure, run->done));
  // When the job did not run, or Commission threw, outcome_ stays empty from the reset above and
  // no summary follows.
  if (!ran || !outcome_) return;
  Say(Summary(*outcome_, run->done));
}

// A stop wins over everything else. Otherwise, a last module that is not done means the run halted
// there. For example, with modules done, done and failed at station 3, the line reports a halt at
// station 3 with done = 2. An empty list counts as finished.
QString BatchWindow::Summary(const module::CommissionOutcome& outcome, int done) {
  if (outcome.stopped) return texts::BatchStopped(done);
  if (!outcome.modules.empty() && !outcome.modules.back().Done()) {
    const module::CommissionedModule& failed = outcome.modules.back();
    return texts::BatchHalted(texts::BatchFailed(failed.station, failed.foundId, Qs(failed.failure)), done);
  }
  return texts::BatchFinished(done);
}

}  // namespace tq70
