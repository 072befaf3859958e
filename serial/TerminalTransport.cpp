// Local ports on POSIX terminals. A device is held exclusively: an flock on it (works
// between processes, root included) plus TIOCEXCL (keeps other programs from opening it
// at all); a device that another program holds, or that is a controlling terminal, is
// never opened. A device that goes away while open (a USB adapter pulled out) becomes a
// port that delivers nothing and takes nothing until it is closed.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "serial/DeviceCheck.h"
#include "serial/Transport.h"
#include "serial/TtyControl.h"

namespace tq70 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFailed = -1;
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

class TerminalPort final : public Transport {
 public:
  TerminalPort(int fd, bool markedExclusive) : fd_(fd), markedExclusive_(markedExclusive) {}
  ~TerminalPort() override { Close(0); }

  int SetLine(const SerialLine& line) override {
    return Ended(tty::SetLine(fd_, line));
  }

  int SetFlowControl(bool hardware, bool xonOutput, bool xoffInput) override {
    const int err = Ended(tty::SetFlowControl(fd_, hardware, xonOutput, xoffInput));
    return NotSupported(err) ? 0 : err;
  }

  int SetModemLine(ModemLine line, bool raised) override {
    const auto which = line == ModemLine::Dtr ? tty::ModemLine::Dtr : tty::ModemLine::Rts;
    const int err = Ended(tty::SetModemLine(fd_, which, raised));
    return NotSupported(err) ? 0 : err;
  }

  long Rate() override {
    // A device hung up since the last read is gone now, not at the next read.
    if (HungUp()) return kFailed;
    std::uint32_t rate = 0;
    const int err = Ended(tty::ReadRate(fd_, rate));
    return err == 0 && rate > 0 ? static_cast<long>(rate) : kFailed;
  }

  int Write(const std::uint8_t* buf, int len, std::uint32_t timeoutMs) override {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int done = 0;
    while (done < len) {
      const ssize_t n = ::write(fd_, buf + done, static_cast<std::size_t>(len - done));
      if (n > 0) {
        done += static_cast<int>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        Ended(errno);
        break;
      }
      // The output buffer is full: wait for room while the time-out lasts.
      const int waitMs = RemainingMs(deadline);
      if (waitMs == 0) break;
      pollfd pfd{fd_, POLLOUT, 0};
      const int r = ::poll(&pfd, 1, waitMs);
      if (r < 0 && errno != EINTR) break;
      if (r > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        failure_ = EIO;
        break;
      }
    }
    return done > 0 || failure_ == 0 ? done : kFailed;
  }

  int Read(std::uint8_t* buf, int len) override {
    if (failure_ != 0) {
      errno = failure_;
      return kFailed;
    }
    if (buf == nullptr || len <= 0) return 0;
    for (;;) {
      const ssize_t n = ::read(fd_, buf, static_cast<std::size_t>(len));
      if (n > 0) return static_cast<int>(n);
      if (n == 0) return HungUp() ? kFailed : 0;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      Ended(errno);
      return kFailed;
    }
  }

  int Failure() const override { return failure_; }

  void Close(std::uint32_t drainMs) override {
    if (fd_ < 0) return;
    if (failure_ == 0) {
      DrainBriefly(fd_, drainMs);
      tty::DiscardOutput(fd_);  // a close must never wait on a line that does not drain
    }
    // Without TIOCNXCL a pseudo-terminal stays exclusive after we let go of it; a mark we
    // did not set is not ours to clear.
    if (markedExclusive_) tty::SetExclusive(fd_, false);
    ::close(fd_);  // releases the flock too; not retried on EINTR, the descriptor is gone
    fd_ = -1;
  }

 private:
  // Keeps an error that ends the device as the port's failure; returns it unchanged.
  int Ended(int err) {
    if (EndsDevice(err)) failure_ = err;
    return err;
  }

  // A tty that reads as end-of-file reports why through poll: a hang-up ends the device.
  bool HungUp() {
    pollfd pfd{fd_, POLLIN, 0};
    int r;
    do {
      r = ::poll(&pfd, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      failure_ = EIO;
      return true;
    }
    return false;
  }

  int fd_;
  bool markedExclusive_;
  int failure_ = 0;
};

int Open(const std::string& path, std::unique_ptr<Transport>& port) {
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
  const bool marked = tty::SetExclusive(fd, true) == 0;
  tty::DiscardInputAndOutput(fd);
  port = std::make_unique<TerminalPort>(fd, marked);
  return 0;
}

int Probe(const std::string& path) {
  if (int err = device::CheckBeforeOpen(path)) return err;
  // Open only to look: no settings, no flush, no modem lines, no exclusive mark.
  const int fd = OpenDevice(path);
  if (fd < 0) return errno;
  int err = 0;
  bool exclusive = false;
  if (::isatty(fd) == 0) {
    err = ENOTTY;
  } else if ((tty::IsExclusive(fd, exclusive) == 0 && exclusive) || LockedElsewhere(fd)) {
    err = EBUSY;
  }
  ::close(fd);
  return err;
}

bool ClaimsAny(const std::string& /*path*/) { return true; }

}  // namespace

const TransportKind kLocalTransport{PortKind::Device, ClaimsAny, Open, Probe};

}  // namespace tq70
