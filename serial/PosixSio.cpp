#include "serial/PosixSio.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "serial/DeviceCheck.h"
#include "serial/Global.h"
#include "serial/LineCodes.h"
#include "serial/SerialLine.h"
#include "serial/NetAddress.h"
#include "serial/Rfc2217.h"
#include "serial/TtyControl.h"

namespace tq70 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFailed = -1;
using line::kFlowHardware;
using line::kFlowXoffInput;
using line::kFlowXonOutput;
constexpr int kDrainStepMs = 2;

// Errors after which the device is taken as gone (unplugged, hung up).
bool EndsDevice(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE; }

// Requests the device cannot carry (a pseudo-terminal has no modem lines, for one).
bool NotSupported(int err) { return err == ENOTTY || err == EINVAL; }

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

int OpenDevice(const std::string& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Another program's flock, without taking it: a shared lock is refused while an
// exclusive one is held, and is given back at once (it hinders no holder).
bool LockedElsewhere(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
      ::flock(fd, LOCK_UN);
      return false;
    }
    if (errno != EINTR) return errno == EWOULDBLOCK;
  }
}

int LockExclusive(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EWOULDBLOCK) return EBUSY;
    if (errno != EINTR) return errno;
  }
}

// Waits (at most timeoutMs) for written bytes to leave, so that a close right after a
// write does not cut the frame, yet a stuck line cannot hold the close for long.
void DrainBriefly(int fd, std::uint32_t timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int pending = 0;
  while (tty::PendingOutput(fd, pending) == 0 && pending > 0 && RemainingMs(deadline) > 0) {
    ::poll(nullptr, 0, kDrainStepMs);
  }
}

}  // namespace

PosixSio::PosixSio(PortMap map) : map_(std::move(map)) {}

PosixSio::~PosixSio() {
  for (auto& [port, p] : open_) Release(p);
}

PosixSio::OpenPort* PosixSio::Find(int port) {
  auto it = open_.find(port);
  if (it != open_.end()) return &it->second;
  errno = EBADF;
  return nullptr;
}

PosixSio::OpenPort* PosixSio::Working(int port) {
  OpenPort* p = Find(port);
  if (p != nullptr && p->failure != 0) {
    errno = p->failure;
    return nullptr;
  }
  return p;
}

void PosixSio::MarkGone(OpenPort& p, int err) { p.failure = err; }

bool PosixSio::HungUp(OpenPort& p) {
  pollfd pfd{p.fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&pfd, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    MarkGone(p, EIO);
    return true;
  }
  return false;
}

void PosixSio::Release(OpenPort& p) {
  if (p.net) {
    p.net.reset();
    return;
  }
  if (p.failure == 0) {
    DrainBriefly(p.fd, p.writeTimeoutMs);
    tty::DiscardOutput(p.fd);  // a close must never wait on a line that does not drain
  }
  // Without TIOCNXCL a pseudo-terminal stays exclusive after we let go of it; a mark we
  // did not set is not ours to clear.
  if (p.markedExclusive) tty::SetExclusive(p.fd, false);
  ::close(p.fd);  // releases the flock too; not retried on EINTR, the descriptor is gone
}

bool PosixSio::NetFailed(OpenPort& p) {
  if (p.net && p.failure == 0) p.failure = p.net->Failure();
  return p.failure != 0;
}

int PosixSio::sio_open(int port) {
  int err = 0;
  const std::string path = map_.PathFor(port);
  if (open_.count(port) != 0) {
    err = EBUSY;
  } else if (path.empty()) {
    err = ENODEV;
  } else if (HasNetScheme(path)) {
    err = OpenNetPort(port, path);
  } else {
    err = OpenDevicePort(port, path);
  }
  lastOpenError_[port] = err;
  return err == 0 ? 0 : kFailed;
}

int PosixSio::OpenNetPort(int port, const std::string& url) {
  const auto address = ParseNetAddress(url);
  if (!address) return EINVAL;
  auto net = std::make_unique<NetPort>();
  if (int err = net->Open(*address)) return err;
  OpenPort p;
  p.net = std::move(net);
  open_[port] = std::move(p);
  return 0;
}

int PosixSio::OpenDevicePort(int port, const std::string& path) {
  if (int err = device::CheckBeforeOpen(path)) return err;
  const int fd = OpenDevice(path);
  if (fd < 0) return errno;
  auto refuse = [fd](int err) {
    ::close(fd);  // never TIOCNXCL here: an exclusive mark belongs to its holder
    return err;
  };
  if (::isatty(fd) == 0) return refuse(ENOTTY);
  // Root opens a device in spite of another holder's TIOCEXCL; it must not use it.
  bool exclusive = false;
  if (tty::IsExclusive(fd, exclusive) == 0 && exclusive) return refuse(EBUSY);
  if (int err = LockExclusive(fd)) return refuse(err);
  // A port opens raw, without flow control and empty, whatever the last user left.
  if (int err = tty::OpenRaw(fd)) return refuse(err);
  OpenPort p;
  p.fd = fd;
  p.markedExclusive = tty::SetExclusive(fd, true) == 0;
  tty::DiscardInputAndOutput(fd);
  open_[port] = std::move(p);
  return 0;
}

int PosixSio::sio_probe(int port) {
  int err = 0;
  const std::string path = map_.PathFor(port);
  if (open_.count(port) != 0) {
    err = 0;  // ours: there, and openable
  } else if (path.empty()) {
    err = ENODEV;
  } else if (HasNetScheme(path)) {
    err = ParseNetAddress(path) ? 0 : EINVAL;
  } else if ((err = device::CheckBeforeOpen(path)) == 0) {
    // Open only to look: no settings, no flush, no modem lines, no exclusive mark.
    const int fd = OpenDevice(path);
    if (fd < 0) {
      err = errno;
    } else {
      bool exclusive = false;
      if (::isatty(fd) == 0) {
        err = ENOTTY;
      } else if ((tty::IsExclusive(fd, exclusive) == 0 && exclusive) || LockedElsewhere(fd)) {
        err = EBUSY;
      }
      ::close(fd);
    }
  }
  lastOpenError_[port] = err;
  return err;
}

int PosixSio::sio_close(int port) {
  auto it = open_.find(port);
  if (it == open_.end()) return kFailed;
  Release(it->second);
  open_.erase(it);
  return 0;
}

int PosixSio::sio_ioctl(int port, int baud, int mode) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
  const std::int32_t rate = Global::CodeToBaud(baud);
  const auto line = SerialLine::FromModeWord(mode, rate);
  if (rate <= 0 || !line) return kFailed;
  int err = 0;
  if (p->net) {
    err = p->net->SetLine(*line);
    NetFailed(*p);
  } else {
    err = tty::SetLine(p->fd, *line);
    if (EndsDevice(err)) MarkGone(*p, err);
  }
  // Kept for the explanation of an open whose line settings were refused.
  if (err != 0) lastOpenError_[port] = err;
  return err == 0 ? 0 : kFailed;
}

int PosixSio::sio_flowctrl(int port, int mode) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
  if (p->net) {
    const bool hardware = (mode & kFlowHardware) != 0;
    const std::uint8_t out = hardware ? telnet::kControlHardwareOut
                             : (mode & kFlowXonOutput) != 0 ? telnet::kControlXonOut
                                                        : telnet::kControlNoFlowOut;
    const std::uint8_t in = hardware ? telnet::kControlHardwareIn
                            : (mode & kFlowXoffInput) != 0 ? telnet::kControlXoffIn
                                                       : telnet::kControlNoFlowIn;
    return p->net->SetControl(out) == 0 && p->net->SetControl(in) == 0 && !NetFailed(*p) ? 0 : kFailed;
  }
  const int err = tty::SetFlowControl(p->fd, (mode & kFlowHardware) != 0, (mode & kFlowXonOutput) != 0,
                                      (mode & kFlowXoffInput) != 0);
  if (EndsDevice(err)) MarkGone(*p, err);
  return err == 0 || NotSupported(err) ? 0 : kFailed;
}

int PosixSio::sio_DTR(int port, int mode) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
  if (p->net) {
    const int err = p->net->SetControl(mode != 0 ? telnet::kControlDtrOn : telnet::kControlDtrOff);
    return err == 0 && !NetFailed(*p) ? 0 : kFailed;
  }
  const int err = tty::SetModemLine(p->fd, tty::ModemLine::Dtr, mode != 0);
  if (EndsDevice(err)) MarkGone(*p, err);
  return err == 0 || NotSupported(err) ? 0 : kFailed;
}

int PosixSio::sio_RTS(int port, int mode) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
  if (p->net) {
    const int err = p->net->SetControl(mode != 0 ? telnet::kControlRtsOn : telnet::kControlRtsOff);
    return err == 0 && !NetFailed(*p) ? 0 : kFailed;
  }
  const int err = tty::SetModemLine(p->fd, tty::ModemLine::Rts, mode != 0);
  if (EndsDevice(err)) MarkGone(*p, err);
  return err == 0 || NotSupported(err) ? 0 : kFailed;
}

long PosixSio::sio_getbaud(int port) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
  if (p->net) {
    const long rate = p->net->RateInForce();
    return NetFailed(*p) || rate <= 0 ? kFailed : rate;
  }
  // A device hung up since the last read is gone now, not at the next read.
  if (HungUp(*p)) return kFailed;
  std::uint32_t rate = 0;
  const int err = tty::ReadRate(p->fd, rate);
  if (EndsDevice(err)) MarkGone(*p, err);
  return err == 0 && rate > 0 ? static_cast<long>(rate) : kFailed;
}

int PosixSio::sio_GetWriteTimeouts(int port, std::uint32_t& timeoutMs) {
  OpenPort* p = Find(port);
  if (p == nullptr) return kFailed;
  timeoutMs = p->writeTimeoutMs;
  return 0;
}

int PosixSio::sio_SetWriteTimeouts(int port, std::uint32_t timeoutMs) {
  OpenPort* p = Find(port);
  if (p == nullptr) return kFailed;
  p->writeTimeoutMs = timeoutMs;
  return 0;
}

int PosixSio::sio_write(int port, const std::uint8_t* buf, int len) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
  if (buf == nullptr || len <= 0) return 0;
  if (p->net) {
    const int n = p->net->Write(buf, len, p->writeTimeoutMs);
    NetFailed(*p);
    return n;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(p->writeTimeoutMs);
  int done = 0;
  while (done < len) {
    const ssize_t n = ::write(p->fd, buf + done, static_cast<std::size_t>(len - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (EndsDevice(errno)) MarkGone(*p, errno);
      break;
    }
    // The output buffer is full: wait for room while the time-out lasts.
    const int waitMs = RemainingMs(deadline);
    if (waitMs == 0) break;
    pollfd pfd{p->fd, POLLOUT, 0};
    const int r = ::poll(&pfd, 1, waitMs);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      MarkGone(*p, EIO);
      break;
    }
  }
  return done > 0 || p->failure == 0 ? done : kFailed;
}

int PosixSio::sio_read(int port, std::uint8_t* buf, int len) {
  OpenPort* p = Find(port);
  if (p != nullptr && p->net) {
    // What arrived before a connection was lost is still handed out.
    const int n = buf == nullptr || len <= 0 ? 0 : p->net->Read(buf, len);
    NetFailed(*p);
    return n;
  }
  p = Working(port);
  if (p == nullptr) return kFailed;
  if (buf == nullptr || len <= 0) return 0;
  for (;;) {
    const ssize_t n = ::read(p->fd, buf, static_cast<std::size_t>(len));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return HungUp(*p) ? kFailed : 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (EndsDevice(errno)) MarkGone(*p, errno);
    return kFailed;
  }
}

int PosixSio::LastOpenError(int port) const {
  auto it = lastOpenError_.find(port);
  return it == lastOpenError_.end() ? 0 : it->second;
}

int PosixSio::PortError(int port) const {
  auto it = open_.find(port);
  if (it == open_.end()) return 0;
  if (it->second.net && it->second.failure == 0) return it->second.net->Failure();
  return it->second.failure;
}

PortKind PosixSio::KindOf(int port) const {
  const auto address = ParseNetAddress(map_.PathFor(port));
  if (!address) return PortKind::Device;
  return address->mode == NetMode::RawTcp ? PortKind::RawTcp : PortKind::Rfc2217;
}

}  // namespace tq70
