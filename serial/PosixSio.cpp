#include "serial/PosixSio.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "serial/Global.h"
#include "serial/LineFraming.h"
#include "serial/TtyControl.h"

namespace tq70 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFailed = -1;
constexpr int kHardwareFlow = 0x03;
constexpr int kXonOutput = 0x04;
constexpr int kXoffInput = 0x08;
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
  if (p.failure == 0) {
    DrainBriefly(p.fd, p.writeTimeoutMs);
    tty::DiscardOutput(p.fd);  // a close must never wait on a line that does not drain
  }
  // Without TIOCNXCL a pseudo-terminal stays exclusive after we let go of it.
  tty::SetExclusive(p.fd, false);
  ::close(p.fd);  // releases the flock too; not retried on EINTR, the descriptor is gone
}

int PosixSio::sio_open(int port) {
  auto fail = [&](int err) {
    lastOpenError_[port] = err;
    return kFailed;
  };
  if (open_.count(port) != 0) return fail(EBUSY);
  const std::string path = map_.PathFor(port);
  if (path.empty()) return fail(ENODEV);

  const int fd = OpenDevice(path);
  if (fd < 0) return fail(errno);
  if (::isatty(fd) == 0) {
    ::close(fd);
    return fail(ENOTTY);
  }
  if (int err = LockExclusive(fd)) {
    ::close(fd);  // never TIOCNXCL here: the exclusive mark belongs to the holder
    return fail(err);
  }
  // A port opens raw, without flow control and empty, whatever the last user left.
  if (int err = tty::OpenRaw(fd)) {
    ::close(fd);
    return fail(err);
  }
  tty::SetExclusive(fd, true);
  tty::DiscardInputAndOutput(fd);
  open_[port] = OpenPort{fd, kDefaultWriteTimeoutMs, 0};
  lastOpenError_[port] = 0;
  return 0;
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
  const auto framing = DecodeModeWord(mode);
  if (rate <= 0 || !framing) return kFailed;
  const int err = tty::SetLine(p->fd, static_cast<std::uint32_t>(rate), *framing);
  if (EndsDevice(err)) MarkGone(*p, err);
  return err == 0 ? 0 : kFailed;
}

int PosixSio::sio_flowctrl(int port, int mode) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
  const int err = tty::SetFlowControl(p->fd, (mode & kHardwareFlow) != 0, (mode & kXonOutput) != 0,
                                      (mode & kXoffInput) != 0);
  if (EndsDevice(err)) MarkGone(*p, err);
  return err == 0 || NotSupported(err) ? 0 : kFailed;
}

int PosixSio::sio_DTR(int port, int mode) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
  const int err = tty::SetModemLine(p->fd, tty::ModemLine::Dtr, mode != 0);
  if (EndsDevice(err)) MarkGone(*p, err);
  return err == 0 || NotSupported(err) ? 0 : kFailed;
}

int PosixSio::sio_RTS(int port, int mode) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
  const int err = tty::SetModemLine(p->fd, tty::ModemLine::Rts, mode != 0);
  if (EndsDevice(err)) MarkGone(*p, err);
  return err == 0 || NotSupported(err) ? 0 : kFailed;
}

long PosixSio::sio_getbaud(int port) {
  OpenPort* p = Working(port);
  if (p == nullptr) return kFailed;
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
  OpenPort* p = Working(port);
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
  return it == open_.end() ? 0 : it->second.failure;
}

}  // namespace tq70
