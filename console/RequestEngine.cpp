#include "console/RequestEngine.h"

#include <algorithm>

#include "console/Commands.h"
#include "console/RequestCodes.h"
#include "console/Texts.h"
#include "protocol/Codings.h"
#include "protocol/Module1.h"

namespace tq70 {
namespace {

QString Qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

RequestEngine::RequestEngine(ISioLibrary& sio, ITickCounter& ticks, std::unique_ptr<ITimer> settleTimer,
                             std::unique_ptr<ITimer> pollTimer)
    : sio_(sio), ticks_(ticks), settleTimer_(std::move(settleTimer)), pollTimer_(std::move(pollTimer)) {
  settleTimer_->Stop();
  settleTimer_->SetInterval(kSettleMs);
  // Connected before any borrower's listener: the engine hears each tick first, so that a
  // borrower's restart of the timer in the same tick stands.
  settleConn_ = settleTimer_->Tick.Connect([this] { SettleTick(); });
}

RequestEngine::~RequestEngine() {
  settleConn_.Disconnect();
  commConn_.Disconnect();
  comm_.reset();  // stops the poll and closes the port before the timers go
}

void RequestEngine::Start() {
  if (comm_) return;
  allowMonitor_ = true;
  comm_ = std::make_unique<cComm>(sio_, ticks_);
  commConn_ = comm_->OnComm.Connect([this] { OnComm(); });
  comm_->InitObject(*pollTimer_);
}

void RequestEngine::Stop() {
  if (!comm_) return;
  // The port object's release: its poll stops and the port is closed (once more, after
  // the window's own close).
  pollTimer_->Stop();
  comm_->CloseComm();
  settleTimer_->Stop();
}

void RequestEngine::StandAside() { requestCode_ = code::kDetecting; }

void RequestEngine::Send(std::int32_t requestCode, const QString& hexCommand) {
  requestCode_ = requestCode;
  SendHexCommand(hexCommand);
}

void RequestEngine::SendHexCommand(const QString& hexCommand) {
  ByteArray frame;
  try {
    frame = Module1::MakeFrame(hexCommand.toStdString());
  } catch (const Module1::HexTextError& e) {
    // Only our own request texts come here; a malformed one is a fault of ours, not the
    // operator's, but it must never go out on the line.
    RequestFault.Raise(Qs(e.what()));
    return;
  }
  if (comm_ && comm_->PortOpen()) {
    comm_->SendData(frame);
    if (allowMonitor_) Log(texts::kSendLabel, frame);
    ReportLostPort();
  } else {
    PortNotOpen.Raise();
  }
}

void RequestEngine::Log(const QString& label, const ByteArray& bytes) {
  Monitor.Raise(label + "\r\n" + Qs(Module1::GetHEXString(bytes)));
}

// A port whose device went away while open (an adapter pulled out) takes and delivers
// nothing until it is closed, and the library reports no rate for it any more. The
// operator hears of it once per opening, at the first command that went nowhere.
void RequestEngine::ReportLostPort() {
  const std::int32_t port = comm_->Settings().Port;
  if (portLossReported_ || sio_.sio_getbaud(port) > 0) return;
  portLossReported_ = true;
  Monitor.Raise(texts::PortLost(port));
}

void RequestEngine::OnComm() {
  if (requestCode_ == code::kDetecting) return;
  settleTimer_->Stop();
  settleTimer_->Start();
}

void RequestEngine::SettleTick() {
  settleTimer_->Stop();
  if (requestCode_ != code::kDetecting) ParseResponse();
}

void RequestEngine::ParseResponse() {
  if (requestCode_ == code::kDetecting || !comm_) return;
  rxFrame_ = comm_->GetData();
  if (rxFrame_.size() < 2) return;
  if (!Module1::CheckCRC(rxFrame_, static_cast<std::int16_t>(std::min<std::size_t>(rxFrame_.size(), 32767)))) return;

  const std::size_t size = rxFrame_.size();
  for (const DecodeStep& step : DecodeStepsFor(requestCode_)) {
    const auto k = static_cast<std::size_t>(step.byte);
    const std::size_t width = step.kind == StepKind::ListLow ? 1 : 2;
    if (k + width > size) continue;  // the take is too short for this field
    DecodedValue v;
    v.field = step.field;
    switch (step.kind) {
      case StepKind::TenthsFault:
        Module1::byte_to_Integer(nums_, rxFrame_[k], rxFrame_[k + 1]);
        v.text = Qs(Module1::TemperatureText(nums_));
        break;
      case StepKind::Tenths:
        Module1::byte_to_Integer(nums_, rxFrame_[k], rxFrame_[k + 1]);
        v.text = Qs(Module1::TenthsText(nums_));
        break;
      case StepKind::Unsigned:
        v.text = Qs(Module1::UnsignedText(rxFrame_[k], rxFrame_[k + 1]));
        break;
      case StepKind::ListLow:
        v.isListPosition = true;
        v.position = rxFrame_[k];
        break;
      case StepKind::ListWhole:
        v.isListPosition = true;
        v.position = rxFrame_[k] * 256 + rxFrame_[k + 1];
        break;
    }
    Decoded.Raise(v);
  }
  if (allowMonitor_) Log(texts::kRecvLabel, rxFrame_);
}

}  // namespace tq70
