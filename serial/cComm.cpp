/*
 * Opens a port through the sio library, configures it from LineSettings, writes frames with a
 * time-out scaled to the rate, and polls the line on the lent timer. Poll and ReadNow both go
 * through ReadOnce, which appends into recvBuff_ up to its size and counts the overflow as
 * dropped. Poll raises OnComm once the line has been quiet for more than SilenceMs. InitObject
 * must come first so OpenComm and TakeBack can restart the poll; Lend stops it.
 */
#include "serial/cComm.h"

#include <algorithm>
#include <climits>

#include "core/Rounding.h"
#include "serial/Global.h"
#include "serial/PortListing.h"

namespace tq70 {
namespace {

constexpr std::int32_t kPortListCells = line::kLastComPort;

// The mode word is the codes OR-ed together, so each code must keep to bits of its own.
int ModeWordOf(const LineSettings& s) { return s.ParityCode | s.DataBitsCode | s.StopBitsCode; }

// NaN and non-positive values give 0, values at or above UINT32_MAX saturate, and fractions are
// truncated.
std::uint32_t ToTimeout(double ms) {
  if (!(ms > 0.0)) return 0;
  if (ms >= static_cast<double>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<std::uint32_t>(ms);
}

}  // namespace

cComm::cComm(ISioLibrary& sio, ITickCounter& ticks) : sio_(sio), ticks_(ticks) {
  Global::InitLineTables();
}

cComm::~cComm() {
  if (oTimer_ != nullptr) oTimer_->Stop();
  timerConn_.Disconnect();
  CloseComm();
}

void cComm::InitObject(ITimer& oFrmTimer) {
  oFrmTimer.Stop();
  oFrmTimer.SetInterval(kPollMs);
  oTimer_ = &oFrmTimer;
  timerConn_ = oFrmTimer.Tick.Connect([this] { Poll(); });
}

std::int32_t cComm::GetComPortList(std::vector<std::int32_t>& outComPortList) {
  // Unused cells stay 0.
  outComPortList.assign(kPortListCells, 0);
  std::int32_t count = 0;
  // Ours is openable, and a probe's close would drop it.
  for (const ListedPort& p : ListPorts(sio_, settings_.PortOpen ? settings_.Port : 0)) {
    if (p.error == 0) outComPortList[count++] = p.port;
  }
  return count;
}

std::int32_t cComm::OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                             std::int32_t Parity) {
  if (settings_.PortOpen) return kAlreadyOpen;
  settings_.Port = ComPort;
  // The settings are stored before the rate check, so after kRateNotInTable Settings() still shows
  // the request, with BaudCode -1.
  settings_.BaudCode = static_cast<std::int16_t>(Global::BaudToCode(Baudrate));
  const SerialLine asked = Line().WithPanelChoices(StopBit, Parity);
  settings_.StopBitsCode = asked.StopBitsCode();
  settings_.ParityCode = asked.ParityCode();
  if (settings_.BaudCode == -1) return kRateNotInTable;

  // No poll runs while the port is being opened and set up.
  if (oTimer_ != nullptr) oTimer_->Stop();
  if (sio_.sio_open(settings_.Port) != 0 || !SetupPort()) {
    // Closed on either failure, including a failed sio_open.
    sio_.sio_close(settings_.Port);
    return kOpenFailed;
  }
  settings_.PortOpen = true;
  if (oTimer_ != nullptr) oTimer_->Start();
  return kOpened;
}

bool cComm::SetupPort() {
  const int port = settings_.Port;
  if (sio_.sio_ioctl(port, settings_.BaudCode, ModeWordOf(settings_)) != 0) return false;
  const int flow = (settings_.HwFlow == 1 ? line::kFlowHardware : 0) | (settings_.SwFlow == 1 ? line::kFlowSoftware : 0);
  if (sio_.sio_flowctrl(port, flow) != 0) return false;
  if (sio_.sio_DTR(port, settings_.Dtr) != 0) return false;
  // With hardware flow, RTS belongs to the handshake and is left alone.
  if (settings_.HwFlow == 0 && sio_.sio_RTS(port, settings_.Rts) != 0) return false;

  // At 9600 bps, 1000/9600 = 0.104 rounds to 0, is raised to 1 and tripled to 3, then floored to
  // 100 ms. At 10 bps, 100 is tripled to 300 ms.
  double d = RoundHalfEven(1000.0 / RateInForce());
  if (d < 1.0) d = 1.0;
  d *= 3.0;
  if (d < 100.0) d = 100.0;
  sio_.sio_SetWriteTimeouts(port, ToTimeout(d));
  return true;
}

double cComm::RateInForce() {
  const long reported = sio_.sio_getbaud(settings_.Port);
  if (reported > 0) return static_cast<double>(reported);
  // A library that cannot tell (a device gone, for one) must not make us divide by zero.
  // Without any rate (no port was opened) 1000 gives the shortest time-outs.
  const std::int32_t opened = Global::CodeToBaud(settings_.BaudCode);
  return opened > 0 ? static_cast<double>(opened) : 1000.0;
}

SerialLine cComm::Line() const {
  const std::int32_t rate = std::max<std::int32_t>(Global::CodeToBaud(settings_.BaudCode), 0);
  return SerialLine::FromModeWord(ModeWordOf(settings_), rate).value_or(SerialLine{rate});
}

void cComm::Lend() {
  if (oTimer_ != nullptr) oTimer_->Stop();
  dataLen_ = 0;
  recvIdle_ = true;
}

bool cComm::TakeBack() {
  if (!settings_.PortOpen) return false;
  const bool ok = SetupPort();
  if (oTimer_ != nullptr) oTimer_->Start();
  return ok;
}

void cComm::CloseComm() {
  sio_.sio_close(settings_.Port);
  settings_.PortOpen = false;
}

std::int32_t cComm::SendData(const ByteArray& arrData) {
  const int port = settings_.Port;
  std::uint32_t saved = 0;
  sio_.sio_GetWriteTimeouts(port, saved);
  // At 9600 bps, t is raised to 1, giving 512 ms. At 300 bps, 3.33 × 512 = 1706.7, which rounds to
  // 1707 ms. The saved time-out is restored afterwards.
  double t = 1000.0 / RateInForce();
  if (t < 1.0) t = 1.0;
  sio_.sio_SetWriteTimeouts(port, ToTimeout(RoundHalfEven(t * 256.0 * 2.0)));
  const auto len = static_cast<int>(std::min<std::size_t>(arrData.size(), INT_MAX));
  const int written = sio_.sio_write(port, arrData.data(), len);
  sio_.sio_SetWriteTimeouts(port, saved);

  ByteArray sent = arrData;  // listeners get their own copy to look at
  OnSend.Raise(sent);
  return written;
}

ByteArray cComm::GetData() {
  ByteArray out;
  // With nothing stored, the result still holds one element: the buffer's first byte.
  if (dataLen_ == 0) {
    out.push_back(recvBuff_[0]);
  } else {
    out.assign(recvBuff_.begin(), recvBuff_.begin() + dataLen_);
  }
  dataLen_ = 0;
  return out;
}

bool cComm::ReadOnce() {
  int n = sio_.sio_read(settings_.Port, readBuff_.data(), kReadBuffSize);
  if (n <= 0) return false;
  // Guards the copy against a library reporting more than was asked for.
  n = std::min(n, kReadBuffSize);
  const int room = kRecvBuffSize - dataLen_;
  const int kept = std::min(n, room);
  std::copy_n(readBuff_.begin(), kept, recvBuff_.begin() + dataLen_);
  dataLen_ += kept;
  dropped_ += static_cast<std::uint64_t>(n - kept);
  recvIdle_ = false;
  lastRecvTick_ = ticks_.GetTickCount();
  return n == kReadBuffSize;
}

void cComm::ReadNow() {
  if (!settings_.PortOpen) return;
  // 20480/1024 = 20, so at most 21 reads, enough to fill the receive buffer once without looping
  // forever on a flooding line.
  for (int reads = 0; reads <= kRecvBuffSize / kReadBuffSize && ReadOnce(); ++reads) {
  }
}

void cComm::Poll() {
  ReadOnce();
  const std::uint32_t now = ticks_.GetTickCount();
  // A negative SilenceMs acts as 0.
  const auto silence = static_cast<std::uint32_t>(std::max<std::int32_t>(SilenceMs, 0));
  // recvIdle_ makes each burst raise OnComm only once.
  if (!recvIdle_ && TicksSince(now, lastRecvTick_) > silence) {
    recvIdle_ = true;
    OnComm.Raise();
  }
}

}  // namespace tq70
