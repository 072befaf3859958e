/*
 * Drives one end of a serial line by hand. The constructor opens the device without blocking and,
 * only if that worked, puts it in raw mode with the chosen rate, parity and stop bits. Exchange
 * sends one frame, gathers the reply, and stamps when the write ended and when the last byte came.
 */
#include "RawPort.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tq70::sim::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSilenceMs = 200;

}  // namespace

RawPort::RawPort(const std::string& path, const PortSettings& settings) {
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ >= 0) Set(settings);
}

RawPort::~RawPort() {
  if (fd_ >= 0) close(fd_);
}

void RawPort::Set(const PortSettings& settings) {
  termios tio{};
  tcgetattr(fd_, &tio);
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  // Parity and stop bits are cleared first, so settings applied again do not keep bits from an
  // earlier call.
  tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CSTOPB);
  tio.c_iflag &= ~static_cast<tcflag_t>(INPCK);
  if (settings.parity != 'N') {
    tio.c_cflag |= PARENB;
    tio.c_iflag |= INPCK;
    if (settings.parity == 'O') tio.c_cflag |= PARODD;
  }
  if (settings.stopBits == 2) tio.c_cflag |= CSTOPB;
  cfsetspeed(&tio, settings.speed);
  tcsetattr(fd_, TCSANOW, &tio);
}

Bytes RawPort::Exchange(const Bytes& frame, std::chrono::milliseconds wait) {
  // Discards unread input so that bytes from an earlier exchange do not join this reply.
  tcflush(fd_, TCIFLUSH);
  sent_ = Clock::now();
  if (write(fd_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return {};
  Bytes reply;
  const auto deadline = sent_ + wait;
  // A poll that times out or fails returns what was gathered; the extra 10 s bounds a reply that
  // never falls silent.
  while (Clock::now() < deadline + 10s) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int timeout = reply.empty() ? static_cast<int>(std::max<long>(left, 0)) : kSilenceMs;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout) <= 0) return reply;
    std::uint8_t buffer[512];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      reply.insert(reply.end(), buffer, buffer + n);
      lastByte_ = Clock::now();
    }
  }
  return reply;
}

}  // namespace tq70::sim::test
