/*
 * Runs the record window's Save button. Save checks the typed details, then reads the module
 * through the borrowed job. If the latest calibration belongs to the same module id, it is added.
 * Save then asks for a PDF path, checks the path and any files it would replace, and writes the
 * PDF together with its JSON twin. The status line and the monitor receive each outcome; Warn also
 * shows a warning box.
 */
#include "console/commissioning/RecordWindow.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>

#include "console/Texts.h"
#include "console/commissioning/CommissioningTexts.h"
#include "module/TemperatureCsv.h"
#include "record/RecordPdf.h"
#include "tq70_build_config.h"

namespace tq70 {
namespace {

constexpr auto kChinese = module::Language::Chinese;
QString Qs(const std::string& s) { return QString::fromStdString(s); }
// Converts the path to the file system's local 8-bit encoding, which is how the record writer
// expects to receive it.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

RecordWindow::RecordWindow(ConsolePlatform& platform, ModuleJob withModule, LastCalibration lastCalibration,
                           MonitorLine monitor, QWidget* parent)
    : QWidget(parent, Qt::Window),
      platform_(platform),
      withModule_(std::move(withModule)),
      lastCalibration_(std::move(lastCalibration)),
      monitor_(std::move(monitor)) {
  setWindowTitle(texts::kRecordTitle);
  setObjectName(QStringLiteral("frmRecord"));
  details_ = new RecordDetailsForm(platform_);
  save_ = new QPushButton(texts::kRecordSave);
  connect(save_, &QPushButton::clicked, this, [this] { Save(); });
  status_ = new QLabel(texts::kRecordIdle);
  status_->setWordWrap(true);
  auto* page = new QVBoxLayout(this);
  page->setSizeConstraint(QLayout::SetMinimumSize);  // the window grows with a long status
  page->addWidget(details_);
  page->addWidget(save_, 0, Qt::AlignLeft);
  page->addWidget(status_);
}

QString RecordWindow::StatusText() const { return status_->text(); }

void RecordWindow::Warn(const QString& text) {
  status_->setText(text);
  monitor_(text);
  platform_.messages.Show(this, texts::kRecordTitle, text, QMessageBox::Warning);
}

void RecordWindow::Save() {
  QString why;
  const auto details = details_->Details(why);
  if (!details) {
    Warn(why);
    return;
  }
  std::optional<module::CommissioningRecord> record;
  std::optional<QString> failure;
  // Module errors are caught inside the job and reported only after it returns. When `ran` is
  // false the job never started, and ModuleJob has already told the operator why.
  const bool ran = withModule_(texts::kRecordReading, [&](module::ModuleClient& client) {
    try {
      record = module::ReadRecord(client);
    } catch (const module::ModuleError& e) {
      failure = texts::CalReadFailed(Qs(e.Describe(kChinese)));
    }
  });
  if (!ran) return;
  if (failure || !record) {
    // With no record and no caught error, the warning text is empty.
    Warn(failure.value_or(QString()));
    return;
  }
  // The details are kept even when the file is not written after all.
  details_->Remember();
  // A calibration is attached only when its module id matches the module just read; otherwise the
  // record goes out without one.
  if (const auto calibration = lastCalibration_(); calibration && calibration->moduleId == record->info.id)
    record->calibration = calibration->channels;
  record->details = *details;
  record->date = module::TemperatureCsv::LocalTime(std::chrono::system_clock::now());
  record->tool = std::string("tq70-console ") + build::kVersion;

  // The stamp has a resolution of one second, so suggested names differ from one second to the
  // next.
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QString suggested = QDir::home().filePath(texts::RecordFileName(record->config.station, record->info.id, stamp));
  const QString pdf = files_->SaveFile(this, texts::kRecordTitle, suggested, texts::kRecordFilter);
  // An empty path means no file was chosen, and Save ends without a message.
  if (pdf.isEmpty()) return;
  const QString json = Qs(module::JsonPathBeside(pdf.toStdString()));
  // The path is checked before any replace question, so the operator is not asked about files that
  // could not be written.
  if (const std::string problem = module::RecordPathProblem(LocalPath(pdf), kChinese); !problem.empty()) {
    Warn(texts::CannotWrite(pdf, Qs(problem)));
    return;
  }
  // The PDF and the JSON are each asked about if they exist; declining either one stops Save
  // before anything is written.
  for (const QString& path : {pdf, json})
    if (QFileInfo::exists(path) && !platform_.messages.Ask(this, texts::kRecordTitle, texts::ReplaceFileQuestion(path)))
      return;
  if (std::string trouble; !record::WriteRecordFiles(*record, kChinese, LocalPath(pdf), trouble)) {
    Warn(texts::CannotWriteRecord(Qs(trouble)));
    return;
  }
  // LastRecord changes only after both files were written.
  last_ = record;
  const QString saved = texts::RecordSaved(pdf, json, record->calibration.has_value());
  status_->setText(saved);
  monitor_(saved);
}

}  // namespace tq70
