/*
 * Provides the serial library over transports. PortMap turns a COM number into a path, and
 * TransportFor(path) picks the transport that opens or probes it. Open ports live in open_, each
 * with its own write time-out. lastOpenError_ keeps the errno of the last open, probe or refused
 * line setting for the console. A port must be opened with sio_open before any other call finds
 * it.
 */
#include "serial/SioPorts.h"

#include <cerrno>
#include <string>

#include "serial/Global.h"
#include "serial/LineCodes.h"
#include "serial/SerialLine.h"

namespace tq70 {
namespace {

constexpr int kFailed = -1;

// A transport's errno-style result shrinks to 0 or -1 here; the reason survives only in
// lastOpenError_ or the transport's Failure().
int Result(int err) { return err == 0 ? 0 : kFailed; }

}  // namespace

SioPorts::SioPorts(PortMap map) : map_(std::move(map)) {}

SioPorts::~SioPorts() {
  // Each port is closed with its own write time-out as the time it may drain.
  for (auto& [port, p] : open_) p.transport->Close(p.writeTimeoutMs);
}

SioPorts::OpenPort* SioPorts::Find(int port) {
  auto it = open_.find(port);
  if (it != open_.end()) return &it->second;
  errno = EBADF;
  return nullptr;
}

// Calls that use or change the line go through here. sio_read and the time-out calls use Find
// instead, so they still reach a port that has failed.
SioPorts::OpenPort* SioPorts::Working(int port) {
  OpenPort* p = Find(port);
  if (p != nullptr && p->transport->Failure() != 0) {
    errno = p->transport->Failure();
    return nullptr;
  }
  return p;
}

int SioPorts::sio_open(int port) {
  int err = 0;
  const std::string path = map_.PathFor(port);
  // A port already open here is reported as EBUSY before its path is even looked at.
  if (open_.count(port) != 0) {
    err = EBUSY;
  } else if (path.empty()) {
    err = ENODEV;
  } else {
    std::unique_ptr<Transport> transport;
    err = TransportFor(path).open(path, transport);
    // The port joins open_ only when the transport's open returns 0.
    if (err == 0) open_[port].transport = std::move(transport);
  }
  // Every outcome is recorded, success too, so a later good open clears an earlier reason.
  lastOpenError_[port] = err;
  return Result(err);
}

int SioPorts::sio_probe(int port) {
  int err = 0;
  const std::string path = map_.PathFor(port);
  if (open_.count(port) != 0) {
    // A port open here is not touched again.
    err = 0;  // ours: there, and openable
  } else if (path.empty()) {
    err = ENODEV;
  } else {
    err = TransportFor(path).probe(path);
  }
  lastOpenError_[port] = err;
  // Unlike sio_open, this returns the errno value itself rather than -1.
  return err;
}

int SioPorts::sio_close(int port) {
  auto it = open_.find(port);
  if (it == open_.end()) return kFailed;
  it->second.transport->Close(it->second.writeTimeoutMs);
  open_.erase(it);
  return 0;
}

int SioPorts::sio_ioctl(int port, int baud, int mode) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
  const std::int32_t rate = Global::CodeToBaud(baud);
  const auto line = SerialLine::FromModeWord(mode, rate);
  // A rate code the table does not know (rate <= 0) or a mode FromModeWord rejects fails before
  // the transport is touched, and it is not recorded.
  if (rate <= 0 || !line) return kFailed;
  const int err = p->transport->SetLine(*line);
  // Kept for the explanation of an open whose line settings were refused.
  if (err != 0) lastOpenError_[port] = err;
  return Result(err);
}

int SioPorts::sio_flowctrl(int port, int mode) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
  // The flow mask is split into three flags: hardware, XON on output and XOFF on input.
  return Result(p->transport->SetFlowControl((mode & line::kFlowHardware) != 0, (mode & line::kFlowXonOutput) != 0,
                                             (mode & line::kFlowXoffInput) != 0));
}

int SioPorts::sio_DTR(int port, int mode) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
  return Result(p->transport->SetModemLine(ModemLine::Dtr, mode != 0));
}

int SioPorts::sio_RTS(int port, int mode) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
  return Result(p->transport->SetModemLine(ModemLine::Rts, mode != 0));
}

long SioPorts::sio_getbaud(int port) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
  return p->transport->Rate();
}

int SioPorts::sio_GetWriteTimeouts(int port, std::uint32_t& timeoutMs) {
  OpenPort* p = Find(port);
  if (p == nullptr) return kFailed;
  timeoutMs = p->writeTimeoutMs;
  return 0;
}

int SioPorts::sio_SetWriteTimeouts(int port, std::uint32_t timeoutMs) {
  OpenPort* p = Find(port);
  if (p == nullptr) return kFailed;
  p->writeTimeoutMs = timeoutMs;
  return 0;
}

int SioPorts::sio_write(int port, const std::uint8_t* buf, int len) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
  // This check comes after Working, so a failed port still returns -1 even for an empty write.
  if (buf == nullptr || len <= 0) return 0;
  return p->transport->Write(buf, len, p->writeTimeoutMs);
}

int SioPorts::sio_read(int port, std::uint8_t* buf, int len) {
  OpenPort* p = Find(port);
  if (p == nullptr) return kFailed;
  // The transport's own Read decides what a failed port returns.
  return p->transport->Read(buf, len);
}

int SioPorts::LastOpenError(int port) const {
  auto it = lastOpenError_.find(port);
  return it == lastOpenError_.end() ? 0 : it->second;
}

int SioPorts::PortError(int port) const {
  auto it = open_.find(port);
  return it == open_.end() ? 0 : it->second.transport->Failure();
}

PortKind SioPorts::KindOf(int port) const {
  const std::string path = map_.PathFor(port);
  // A number without a mapping counts as a local device.
  return path.empty() ? PortKind::Device : TransportFor(path).kind;
}

}  // namespace tq70
