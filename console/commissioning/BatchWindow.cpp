#include "console/commissioning/BatchWindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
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

constexpr auto kChinese = module::Language::Chinese;
QString Qs(const std::string& s) { return QString::fromStdString(s); }
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

BatchWindow::BatchWindow(ConsolePlatform& platform, ModuleJob withModule, MonitorLine monitor)
    : QWidget(nullptr, Qt::Window), platform_(platform), withModule_(std::move(withModule)), monitor_(std::move(monitor)) {
  setWindowTitle(texts::kBatchTitle);
  setObjectName(QStringLiteral("frmBatch"));
  profile_ = new QLineEdit;
  stations_ = new QLineEdit(QStringLiteral("1-8"));
  reference_ = new QLineEdit;
  folder_ = new QLineEdit(QDir::homePath());
  auto* form = new QFormLayout;
  form->addRow(texts::kBatchProfile, profile_);
  form->addRow(texts::kBatchStations, stations_);
  form->addRow(texts::kBatchReference, reference_);
  form->addRow(texts::kBatchFolder, folder_);
  start_ = new QPushButton(texts::kBatchStart);
  stop_ = new QPushButton(texts::kBatchStop);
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
  page->addLayout(buttons);
  page->addWidget(progress_, 1);
  resize(640, 420);
}

void BatchWindow::Say(const QString& line) {
  progress_->addItem(line);
  progress_->scrollToBottom();
  monitor_(line);
}

void BatchWindow::Warn(const QString& text) {
  Say(text);
  platform_.messages.Show(this, texts::kBatchTitle, text, QMessageBox::Warning);
}

void BatchWindow::closeEvent(QCloseEvent* event) {
  // The loop runs on the port the main window lent; a hidden loop would keep both.
  if (running_) Stop();
  QWidget::closeEvent(event);
}

std::optional<module::CommissionSettings> BatchWindow::ReadSettings() {
  module::CommissionSettings settings;
  const QString path = profile_->text().trimmed();
  std::string why;
  const auto text = module::ReadSmallFile(LocalPath(path), module::kProfileSizeLimit, why, kChinese);
  if (!text) {
    Warn(texts::CannotRead(path, Qs(why)));
    return std::nullopt;
  }
  const module::ProfileParse parsed = module::ParseProfile(*text, kChinese);
  if (!parsed.profile) {
    QStringList lines;
    for (const auto& p : parsed.problems) lines << Qs(p.where + ": " + p.what);
    Warn(texts::ProfileProblems(path, lines.join(QStringLiteral("\r\n"))));
    return std::nullopt;
  }
  settings.profile = *parsed.profile;
  const QStringList range = stations_->text().trimmed().split('-');
  bool firstOk = false, lastOk = false;
  settings.firstStation = range.value(0).toInt(&firstOk);
  settings.lastStation = range.size() == 2 ? range.value(1).toInt(&lastOk) : settings.firstStation;
  lastOk = lastOk || range.size() == 1;
  if (range.size() > 2 || !firstOk || !lastOk || settings.firstStation < 1 || settings.lastStation > 247 ||
      settings.firstStation > settings.lastStation) {
    Warn(texts::kBatchBadStations);
    return std::nullopt;
  }
  if (!reference_->text().trimmed().isEmpty()) {
    const auto value = Module1::ParseDecimal(reference_->text().trimmed().toStdString());
    if (!value || !std::isfinite(*value) || *value < module::kReferenceMinDegrees ||
        *value > module::kReferenceMaxDegrees) {
      Warn(texts::CalBadReference(texts::kBatchReference));
      return std::nullopt;
    }
    module::CalibrationSettings calibration;
    calibration.reference.fill(*value);
    settings.calibration = calibration;
  }
  if (!QFileInfo(folder_->text().trimmed()).isDir()) {
    Warn(texts::BatchNoFolder(folder_->text().trimmed()));
    return std::nullopt;
  }
  settings.language = kChinese;
  return settings;
}

void BatchWindow::Start() {
  auto settings = ReadSettings();
  if (!settings) return;
  stopAsked_ = false;
  outcome_.reset();
  const QString folder = folder_->text().trimmed();
  const auto pause = [this](int ms) {
    platform_.doEvents();
    QThread::msleep(static_cast<unsigned long>(ms));
  };
  module::CommissionHooks hooks;
  hooks.pause = [pause](int ms) {
    for (int waited = 0; waited < ms; waited += 20) pause(std::min(20, ms - waited));
  };
  hooks.wait = [this, pause](int ms) {
    for (int waited = 0; waited < ms && !stopAsked_; waited += 20) pause(std::min(20, ms - waited));
    return !stopAsked_;
  };
  bool first = true;
  hooks.waiting = [&](int station) {
    Say(texts::BatchWaiting(station, settings->factoryStation, first));
    first = false;
  };
  hooks.found = [&](int station, std::uint16_t id) { Say(texts::BatchFound(station, id)); };
  hooks.seenAgain = [&](int station, std::uint16_t id) { Say(texts::BatchSeenAgain(station, id)); };
  QString written;
  hooks.writeRecord = [&](module::CommissioningRecord& record) -> std::string {
    record.date = module::TemperatureCsv::LocalTime(std::chrono::system_clock::now());
    record.tool = std::string("tq70-console ") + build::kVersion;
    const QString pdf =
        QDir(folder).filePath(Qs(module::RecordBaseName(record.config.station, record.info.id)) + ".pdf");
    const QString json = Qs(module::JsonPathBeside(pdf.toStdString()));
    for (const QString& path : {pdf, json})
      if (QFileInfo::exists(path)) return texts::RecordExists(path).toStdString();
    std::string why;
    if (!record::WriteRecordPdf(module::LayOutRecord(record, kChinese), LocalPath(pdf), why) ||
        !module::ReplaceFile(LocalPath(json), module::RecordJson(record), why, kChinese))
      return why;
    written = pdf;
    return {};
  };
  int done = 0;
  hooks.finished = [&](const module::CommissionedModule& m) {
    done += m.Done() ? 1 : 0;
    if (m.Done()) {
      Say(texts::BatchDone(m.station, m.record->info.id, written, m.calibration.has_value(), m.Calibrated()));
    } else {
      Say(texts::BatchFailed(m.station, m.foundId, Qs(m.failure)));
    }
  };

  start_->setEnabled(false);
  stop_->setEnabled(true);
  running_ = true;
  std::optional<QString> portFailure;
  const bool ran = withModule_(texts::kBatchBusy, [&](module::ModuleClient& client) {
    // The factory line is the one the port is open at.
    settings->factoryLine = client.link().Line();
    try {
      outcome_ = module::Commission(client, *settings, hooks);
    } catch (const module::ModuleError& e) {
      portFailure = Qs(e.Describe(kChinese));
    }
  });
  running_ = false;
  start_->setEnabled(true);
  stop_->setEnabled(false);
  if (portFailure) Say(texts::BatchHalted(*portFailure, done));
  if (!ran || !outcome_) return;
  Say(Summary(*outcome_, done));
}

QString BatchWindow::Summary(const module::CommissionOutcome& outcome, int done) {
  if (outcome.stopped) return texts::BatchStopped(done);
  if (!outcome.modules.empty() && !outcome.modules.back().Done()) {
    const module::CommissionedModule& failed = outcome.modules.back();
    return texts::BatchHalted(texts::BatchFailed(failed.station, failed.foundId, Qs(failed.failure)), done);
  }
  return texts::BatchFinished(done);
}

}  // namespace tq70
