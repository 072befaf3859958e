#include "console/PortPanel.h"

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "console/Texts.h"
#include "serial/LineCodes.h"
#include "serial/OpenErrors.h"
#include "serial/PortListing.h"

namespace tq70 {
namespace {

const QString kConfig = QStringLiteral("Config");
const QString kComPortKey = QStringLiteral("ComPort");
const QString kBaudrateKey = QStringLiteral("Baudrate");
constexpr int kLostCloseMs = 50;  // how soon a lost port is closed, and looked at again while lent

// A stored list position: a whole decimal number within [0, limit], else nothing.
std::optional<int> StoredPosition(const std::optional<QString>& text, int limit) {
  if (!text) return 0;  // a missing key reads as 0
  bool ok = false;
  const int n = text->trimmed().toInt(&ok, 10);
  if (!ok || n < 0 || n > limit) return std::nullopt;
  return n;
}

}  // namespace

QString OpenErrorText(int err) { return QString::fromStdString(ExplainOpenError(err)); }

PortPanel::PortPanel(Controls controls, RequestEngine& engine, ConsolePlatform& platform, MonitorLine monitor,
                     Message message, std::function<bool()> detecting)
    : c_(controls),
      engine_(engine),
      platform_(platform),
      monitor_(std::move(monitor)),
      message_(std::move(message)),
      detecting_(std::move(detecting)),
      lostTimer_(platform_.makeTimer()) {
  lostTimer_->Stop();
  lostTimer_->SetInterval(kLostCloseMs);
  lostTickConn_ = lostTimer_->Tick.Connect([this] { CloseLostPort(); });
  // Closed from the event loop, not from inside the engine's own report.
  lineEndConn_ = engine_.LineEnded.Connect([this](LineEnd end) {
    if (end != LineEnd::Lost) return;
    lost_ = true;
    lostTimer_->Start();
  });
}

void PortPanel::CloseLostPort() {
  if (engine_.Lent()) return;  // the job ends on the dead port and gives it back
  lostTimer_->Stop();
  const bool lost = std::exchange(lost_, false);
  if (!lost || detecting_() || !engine_.Comm() || !engine_.Comm()->PortOpen()) return;
  keep_ = c_.ports->currentText();
  Close();
}

void PortPanel::Load() {
  c_.stopBits->setCurrentIndex(kOneStopBit);
  c_.parity->setCurrentIndex(kNoParity);
  SetButtonState();

  std::vector<std::int32_t> ports;
  const std::int32_t count = engine_.Comm()->GetComPortList(ports);
  if (count == 0) {
    message_(texts::kWarningTitle, texts::kNoPortFound, QMessageBox::Information);
  } else {
    c_.ports->clear();
    for (std::int32_t i = 0; i < count; ++i) c_.ports->addItem("COM" + QString::number(ports[i]));
  }
  RestoreSettings(c_.ports->count());
  if (const QString problem = platform_.settings.Problem(); !problem.isEmpty()) monitor_(problem);
  ReportUnusablePorts();
}

void PortPanel::RestoreSettings(int portCount) {
  // A value that is not a whole number, is negative or lies beyond its list is ignored.
  if (portCount > 0) {
    auto n = StoredPosition(platform_.settings.Get(kConfig, kComPortKey), portCount);
    c_.ports->setCurrentIndex(n ? *n - 1 : -1);
  }
  auto b = StoredPosition(platform_.settings.Get(kConfig, kBaudrateKey), c_.rates->count() - 1);
  c_.rates->setCurrentIndex(b ? *b : 0);
}

// Ports that cannot be used for a reason the technician can act on: every reason for a
// port the settings name, and for the default devices those of a device that is there.
void PortPanel::ReportUnusablePorts() {
  for (int port = line::kFirstComPort; port <= line::kLastComPort; ++port) {
    const int err = platform_.sio.LastOpenError(port);
    if (WorthExplaining(platform_.sio, port, err)) monitor_(texts::PortNotUsable(port, OpenErrorText(err)));
  }
}

// The list made again (while the port is closed): adapters plugged in or pulled out
// since show up or go; the chosen entry stays chosen if it is still there, and a port
// closed because it went away is chosen again once it is back (unless another was chosen
// meanwhile).
void PortPanel::Relist() {
  if (engine_.Comm()->PortOpen() || detecting_()) return;
  const bool none = c_.ports->currentIndex() < 0;
  const QString chosen = none ? keep_ : c_.ports->currentText();
  std::vector<std::int32_t> ports;
  const std::int32_t count = engine_.Comm()->GetComPortList(ports);
  QStringList names;
  for (std::int32_t i = 0; i < count; ++i) names << "COM" + QString::number(ports[i]);
  QStringList shown;
  for (int i = 0; i < c_.ports->count(); ++i) shown << c_.ports->itemText(i);
  if (names == shown && !none) return;
  if (names != shown) {
    c_.ports->clear();
    c_.ports->addItems(names);
  }
  c_.ports->setCurrentIndex(static_cast<int>(names.indexOf(chosen)));
}

void PortPanel::SetButtonState() {
  const bool open = engine_.Comm() && engine_.Comm()->PortOpen();
  c_.ports->setEnabled(!open);
  c_.open->setEnabled(!open);
  c_.close->setEnabled(open);
}

void PortPanel::Open() {
  if (detecting_()) {
    // The detector opens and closes ports itself; the panel keeps showing what is so.
    monitor_(texts::kDetectionRunning);
    SetButtonState();
    return;
  }
  if (c_.ports->currentText().isEmpty()) return;
  const int port = c_.ports->currentText().mid(3).toInt();
  const int rate = c_.rates->currentText().toInt();
  const std::int32_t result =
      engine_.Comm()->OpenComm(port, rate, c_.stopBits->currentIndex(), c_.parity->currentIndex());
  if (result == kOpened) {
    lost_ = false;
    keep_.clear();
    engine_.PortOpened();
    if (platform_.sio.KindOf(port) == PortKind::RawTcp) monitor_(texts::RawTcpPort(port));
  }
  SetButtonState();
  // Both are written whatever becomes of the other.
  const bool portSaved = platform_.settings.Set(kConfig, kComPortKey, QString::number(c_.ports->currentIndex() + 1));
  const bool rateSaved = platform_.settings.Set(kConfig, kBaudrateKey, QString::number(c_.rates->currentIndex()));
  if (!portSaved || !rateSaved) monitor_(texts::kSettingsNotSaved);
  c_.detect->setEnabled(false);
  if (result == kOpenFailed) {
    const int err = platform_.sio.LastOpenError(port);
    monitor_(texts::OpenFailed(port, OpenErrorText(err ? err : EIO)));
  } else if (result == kRateNotInTable) {
    monitor_(texts::RateNotSupported(port, rate));
  }
}

bool PortPanel::Follow(int rate, int stopChoice, int parityChoice) {
  const int rateIndex = c_.rates->findText(QString::number(rate));
  if (rateIndex < 0 || stopChoice >= c_.stopBits->count() || parityChoice >= c_.parity->count()) return false;
  c_.rates->setCurrentIndex(rateIndex);
  c_.stopBits->setCurrentIndex(stopChoice);
  c_.parity->setCurrentIndex(parityChoice);
  Close();
  Open();
  return engine_.Comm()->PortOpen();
}

void PortPanel::Close() {
  engine_.PortClosed();
  engine_.Comm()->CloseComm();
  SetButtonState();
  c_.detect->setEnabled(true);
}

}  // namespace tq70
