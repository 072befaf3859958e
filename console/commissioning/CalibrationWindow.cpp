/*
 * Calibrates one module's channel offsets in two passes. Start checks the settings and reads the
 * module's config and info over the borrowed port. A TrendPoller then reads temperatures once a
 * second into readings_ until settings_.samples have arrived, and PassDone proposes offsets. Write
 * sends the proposals, passes the resulting config to held_, and starts a Checking pass whose
 * readings test the residuals and fill last_. phase_ gates each step: SetPhase enables the buttons
 * for the phase, and Polled, Stopped and Cancel ignore calls outside the phases they serve.
 * channels_ holds the per-channel results, which Show copies into the grid of labels.
 */
#include "console/commissioning/CalibrationWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "console/commissioning/CommissioningTexts.h"
#include "protocol/Codings.h"

namespace tq70 {
namespace {

constexpr auto kChinese = module::Language::Chinese;
// Used both as the poller's interval and as settings.intervalMs, so the calibration library is
// told the real spacing.
constexpr int kIntervalS = 1;  // one reading a second

// A missing value shows as "-".
QString Degrees(std::optional<double> value, int decimals) {
  return value ? QString::number(*value, 'f', decimals) : QStringLiteral("-");
}
// Offsets are in tenths of a degree: 25 shows as "2.5", -3 as "-0.3".
QString Tenths(int tenths) { return QString::number(tenths / 10.0, 'f', 1); }

// Gives nothing for unparsable, infinite, NaN or out-of-range text.
std::optional<double> Reference(const QString& text) {
  const auto value = Module1::ParseDecimal(text.trimmed().toStdString());
  if (!value || !std::isfinite(*value) || *value < module::kReferenceMinDegrees ||
      *value > module::kReferenceMaxDegrees)
    return std::nullopt;
  return value;
}

}  // namespace

CalibrationWindow::CalibrationWindow(RequestEngine& engine, ConsolePlatform& platform,
                                     trend::TrendPoller::Station station, ModuleJob withModule, ModuleHeld held,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window),
      engine_(engine),
      platform_(platform),
      station_(std::move(station)),
      withModule_(std::move(withModule)),
      held_(std::move(held)) {
  setWindowTitle(texts::kCalibrationTitle);
  setObjectName(QStringLiteral("frmCalibration"));
  // The poll asks the station this run started on, whatever the box says meanwhile.
  poller_ = std::make_unique<trend::TrendPoller>(
      engine_, platform_.makeTimer(), [] { return QDateTime::currentMSecsSinceEpoch(); },
      [this]() -> std::optional<std::uint8_t> { return runStation_; });
  poller_->SetIntervalSeconds(kIntervalS);
  poller_->SetShowInMonitor(true);
  polledConn_ = poller_->Polled.Connect([this](const trend::Reading& r) { Polled(r); });
  stoppedConn_ = poller_->Stopped.Connect([this](trend::StopReason why) { Stopped(why); });

  auto* form = new QGridLayout;
  // The common reference starts at "0".
  reference_ = new QLineEdit(QStringLiteral("0"));
  samples_ = new QSpinBox;
  samples_->setRange(1, module::kMaxSamples);
  // The spin boxes start at the library's default settings.
  samples_->setValue(module::CalibrationSettings{}.samples);
  spread_ = new QDoubleSpinBox;
  spread_->setDecimals(1);
  spread_->setSingleStep(0.1);
  spread_->setRange(0, module::kMaxSpreadLimit);
  spread_->setValue(module::CalibrationSettings{}.maxSpread);
  stationLabel_ = new QLabel;
  form->addWidget(new QLabel(texts::kCalReference), 0, 0);
  form->addWidget(reference_, 0, 1);
  form->addWidget(stationLabel_, 0, 2);
  form->addWidget(new QLabel(texts::kCalSamples), 1, 0);
  form->addWidget(samples_, 1, 1);
  form->addWidget(new QLabel(texts::kCalMaxSpread), 2, 0);
  form->addWidget(spread_, 2, 1);

  auto* table = new QGridLayout;
  const QString headers[] = {texts::kCalChannel, texts::kCalChannelReference, texts::kCalMean,
                             texts::kCalSpread,  texts::kCalOffsetBefore,     texts::kCalProposed,
                             texts::kCalOffsetAfter, texts::kCalResidual,     texts::kCalState};
  // Row 0 holds the headers and rows 1..kChannels hold the channels. Column 0 is the checkbox,
  // column 1 the channel's own reference, and columns from 2 the result labels indexed by Column.
  for (int c = 0; c < static_cast<int>(std::size(headers)); ++c) table->addWidget(new QLabel(headers[c]), 0, c);
  for (int ch = 1; ch <= module::kChannels; ++ch) {
    const auto i = static_cast<std::size_t>(ch - 1);
    chosen_[i] = new QCheckBox(QStringLiteral("CH%1").arg(ch));
    chosen_[i]->setChecked(true);
    references_[i] = new QLineEdit;
    references_[i]->setPlaceholderText(QStringLiteral("—"));
    references_[i]->setToolTip(texts::kCalReferenceHint);
    references_[i]->setMaximumWidth(90);
    table->addWidget(chosen_[i], ch, 0);
    table->addWidget(references_[i], ch, 1);
    for (int c = 0; c < kColumns; ++c) {
      cells_[i][static_cast<std::size_t>(c)] = new QLabel(QStringLiteral("-"));
      table->addWidget(cells_[i][static_cast<std::size_t>(c)], ch, 2 + c);
    }
  }
  table->setColumnStretch(2 + kState, 1);

  start_ = new QPushButton(texts::kCalStart);
  write_ = new QPushButton(texts::kCalWrite);
  cancel_ = new QPushButton(texts::kCalCancel);
  connect(start_, &QPushButton::clicked, this, [this] { Start(); });
  connect(write_, &QPushButton::clicked, this, [this] { Write(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { Cancel(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(start_);
  buttons->addWidget(write_);
  buttons->addWidget(cancel_);
  buttons->addStretch(1);
  status_ = new QLabel;
  status_->setWordWrap(true);

  // The reference instrument and the tolerance, for the record made after (调试记录…).
  referenceDetails_ = new RecordDetailsForm(platform_, RecordDetailsForm::Rows::ReferenceOnly);
  auto* referenceBox = new QGroupBox(texts::kCalRecordDetails);
  (new QVBoxLayout(referenceBox))->addWidget(referenceDetails_);

  auto* page = new QVBoxLayout(this);
  page->addLayout(form);
  page->addWidget(referenceBox);
  page->addLayout(table);
  page->addLayout(buttons);
  page->addWidget(status_);
  // In Idle only Start is enabled.
  SetPhase(Phase::Idle);
  status_->setText(texts::kCalIdle);
}

CalibrationWindow::~CalibrationWindow() = default;

void CalibrationWindow::closeEvent(QCloseEvent* event) {
  // Closing ends any pass and stops the poller.
  Cancel();
  QWidget::closeEvent(event);
}

void CalibrationWindow::Warn(const QString& text) {
  status_->setText(text);
  platform_.messages.Show(this, texts::kCalibrationTitle, text, QMessageBox::Warning);
}

bool CalibrationWindow::ReadSettings() {
  module::CalibrationSettings settings;
  // An empty common box gives no common reference, so every chosen channel then needs its own;
  // non-empty invalid text is refused.
  const auto common = reference_->text().trimmed().isEmpty() ? std::nullopt : Reference(reference_->text());
  if (!reference_->text().trimmed().isEmpty() && !common) {
    Warn(texts::CalBadReference(texts::kCalReference));
    return false;
  }
  bool any = false;
  for (int ch = 1; ch <= module::kChannels; ++ch) {
    const auto i = static_cast<std::size_t>(ch - 1);
    if (!chosen_[i]->isChecked()) continue;
    const QString own = references_[i]->text().trimmed();
    // A channel's own reference wins over the common one. For example, with common 20 and CH2
    // "19.5", CH2 uses 19.5 and the others use 20. Unchecked channels stay without a reference.
    settings.reference[i] = own.isEmpty() ? common : Reference(own);
    if (!settings.reference[i]) {
      Warn(texts::CalBadReference(QStringLiteral("CH%1 ").arg(ch) + texts::kCalChannelReference));
      return false;
    }
    any = true;
  }
  if (!any) {
    Warn(texts::kCalNoChannel);
    return false;
  }
  // The details are only validated here; Remember stores them.
  if (QString why; !referenceDetails_->Details(why)) {
    Warn(why);
    return false;
  }
  referenceDetails_->Remember();
  settings.samples = samples_->value();
  settings.intervalMs = kIntervalS * 1000;
  settings.maxSpread = spread_->value();
  // settings_ changes only when every check has passed.
  settings_ = settings;
  return true;
}

void CalibrationWindow::Start() {
  if (phase_ == Phase::Reading || phase_ == Phase::Checking) return;
  if (!ReadSettings()) return;
  // The station is read before the job; without one, nothing changes and nothing is said.
  const auto station = station_();
  std::optional<QString> failure;
  const bool ran = withModule_(texts::kCalReadingOffsets, [&](module::ModuleClient& client) {
    try {
      config_ = client.ReadConfig();
      info_ = client.ReadInfo();
    } catch (const module::ModuleError& e) {
      failure = texts::CalReadFailed(QString::fromStdString(e.Describe(kChinese)));
    }
  });
  if (!ran || !station) return;
  if (failure) {
    Warn(*failure);
    return;
  }
  // Pins the polled station to the one the run started on.
  runStation_ = *station;
  stationLabel_->setText(texts::CalStation(config_.station));
  // With no readings yet, this gives the starting rows that Show fills before samples arrive.
  channels_ = module::ProposeOffsets(settings_, config_.offsets, {});
  readings_.clear();
  SetPhase(Phase::Reading);
  Show();
  if (poller_->Start() != trend::StartRefusal::None) Abort(texts::kCalPortClosed);
}

void CalibrationWindow::Polled(const trend::Reading& reading) {
  if (phase_ != Phase::Reading && phase_ != Phase::Checking) return;
  if (!reading.temps) {
    // A missed reading only aborts the run once the poller reports the station silent.
    if (poller_->Silent()) Abort(texts::CalSilent(poller_->MissedInRow()));
    return;
  }
  readings_.push_back(*reading.temps);
  const int n = static_cast<int>(readings_.size());
  status_->setText(phase_ == Phase::Reading ? texts::CalReading(n, settings_.samples)
                                            : texts::CalChecking(n, settings_.samples));
  // With samples = 10, the tenth reading ends the pass.
  if (n >= settings_.samples) PassDone();
}

void CalibrationWindow::Stopped(trend::StopReason why) {
  // Operator stops come from PassDone, Cancel or Abort and are ignored; any other stop during a
  // pass aborts it.
  if (why != trend::StopReason::Operator && (phase_ == Phase::Reading || phase_ == Phase::Checking))
    Abort(texts::kCalPortClosed);
}

void CalibrationWindow::PassDone() {
  const Phase pass = phase_;
  // The phase changes before the poller stops, so a reading arriving during the stop is dropped by
  // Polled.
  SetPhase(pass == Phase::Reading ? Phase::Proposed : Phase::Done);
  poller_->Stop();
  if (pass == Phase::Reading) {
    channels_ = module::ProposeOffsets(settings_, config_.offsets, readings_);
    // Write stays enabled only if a proposed offset differs from the current one.
    const bool anything = module::ProposedOffsets(channels_) != config_.offsets;
    write_->setEnabled(anything);
    status_->setText(anything ? texts::kCalProposedReady : texts::kCalNothingToWrite);
  } else {
    const bool verified = module::CheckResiduals(settings_, readings_, channels_);
    // The result keeps the module id with the checked channels.
    last_ = CalibrationResult{info_.id, channels_};
    status_->setText(verified ? texts::kCalVerified : texts::kCalNotVerified);
  }
  Show();
}

void CalibrationWindow::Write() {
  if (phase_ != Phase::Proposed) return;
  // Refused if the station box has moved since Start.
  if (station_() != runStation_) {
    Warn(texts::kCalStationChanged);
    return;
  }
  std::optional<QString> failure;
  std::optional<module::ModuleConfig> held;
  std::optional<std::uint8_t> wroteTo;
  const bool ran = withModule_(texts::kCalWriting, [&](module::ModuleClient& client) {
    try {
      // Over the offsets as they are now: a write in between is not undone.
      module::ModuleConfig target;
      const auto report = module::WriteProposals(client, channels_, &target);
      if (report && report->failure) failure = texts::CalWriteFailed(QString::fromStdString(report->failure->Describe(kChinese)));
      if (report) wroteTo = client.Station();
      // The held config goes to held_ together with the station before the failure check, so a
      // partly written module is still reported.
      held = module::HeldAfter(client, target, report);
    } catch (const module::ModuleError& e) {
      failure = texts::CalReadFailed(QString::fromStdString(e.Describe(kChinese)));
    }
  });
  if (!ran) return;
  if (wroteTo && held_) held_(*wroteTo, held);
  Show();
  if (failure) {
    // After a failed write the proposals are dropped, and a new Start is needed.
    SetPhase(Phase::Idle);
    Warn(*failure);
    return;
  }
  // The check uses only readings taken after the write.
  readings_.clear();
  SetPhase(Phase::Checking);
  status_->setText(texts::CalChecking(0, settings_.samples));
  if (poller_->Start() != trend::StartRefusal::None) Abort(texts::kCalPortClosed);
}

void CalibrationWindow::Cancel() {
  // Cancelling in Proposed drops the proposals without writing.
  if (phase_ == Phase::Idle || phase_ == Phase::Done) return;
  SetPhase(Phase::Idle);
  poller_->Stop();
  status_->setText(texts::kCalCancelled);
}

void CalibrationWindow::Abort(const QString& why) {
  SetPhase(Phase::Idle);
  poller_->Stop();
  Warn(why);
}

void CalibrationWindow::SetPhase(Phase phase) {
  phase_ = phase;
  const bool busy = phase == Phase::Reading || phase == Phase::Checking;
  start_->setEnabled(!busy);
  write_->setEnabled(phase == Phase::Proposed);
  cancel_->setEnabled(busy || phase == Phase::Proposed);
  // Only the checkboxes are locked; reference boxes are read just at Start.
  for (QCheckBox* box : chosen_) box->setEnabled(!busy);
}

void CalibrationWindow::Show() {
  // Only channels present in channels_ are updated; the other rows keep their text.
  for (const module::ChannelCalibration& c : channels_) {
    const auto i = static_cast<std::size_t>(c.channel - 1);
    auto& row = cells_[i];
    const auto set = [&](Column column, const QString& text) { row[static_cast<std::size_t>(column)]->setText(text); };
    const bool written = c.state == module::CalibrationState::Written;
    set(kMean, Degrees(c.mean, 2));
    set(kSpread, Degrees(c.spread, 1));
    set(kBefore, Tenths(c.offsetBefore));
    set(kProposed, written || c.state == module::CalibrationState::Unchanged ? Tenths(*c.needed) : QStringLiteral("-"));
    set(kAfter, phase_ == Phase::Checking || phase_ == Phase::Done ? Tenths(c.offsetAfter) : QStringLiteral("-"));
    set(kResidual, Degrees(c.residual, 2));
    set(kState, phase_ == Phase::Reading ? QString() : texts::CalStateName(c));
  }
}

// channel is 1-based, like the row labels.
QString CalibrationWindow::CellText(int channel, Column column) const {
  return cells_[static_cast<std::size_t>(channel - 1)][static_cast<std::size_t>(column)]->text();
}

QString CalibrationWindow::StatusText() const { return status_->text(); }

}  // namespace tq70
