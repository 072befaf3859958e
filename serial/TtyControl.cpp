// Only the kernel's terminal definitions here: <asm/termbits.h> clashes with <termios.h>.
#include "serial/TtyControl.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace tq70::tty {
namespace {

template <typename Arg>
int Ioctl(int fd, unsigned long request, Arg arg) {
  for (;;) {
    if (::ioctl(fd, request, arg) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

struct RateConstant {
  std::uint32_t rate;
  tcflag_t constant;
};
// Rates with a constant of their own; any other rate goes as BOTHER with its number.
constexpr RateConstant kRateConstants[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

tcflag_t RateBits(std::uint32_t rate) {
  for (const auto& r : kRateConstants) {
    if (r.rate == rate) return r.constant;
  }
  return BOTHER;
}

tcflag_t SizeBits(int dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// The parity bits, or false when the platform cannot do the parity.
bool ParityBits(Parity parity, tcflag_t& bits) {
  switch (parity) {
    case Parity::None: bits = 0; return true;
    case Parity::Odd: bits = PARENB | PARODD; return true;
    case Parity::Even: bits = PARENB; return true;
#ifdef CMSPAR
    case Parity::Mark: bits = PARENB | PARODD | CMSPAR; return true;
    case Parity::Space: bits = PARENB | CMSPAR; return true;
#endif
    default: return false;
  }
}

#ifdef CMSPAR
constexpr tcflag_t kStickParity = CMSPAR;
#else
constexpr tcflag_t kStickParity = 0;
#endif

// What cfmakeraw does, with the receiver on, modem status ignored and reads that return
// at once. Flow control is not touched.
void MakeRaw(termios2& tio) {
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
}

void ClearFlowControl(termios2& tio) {
  tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
}

}  // namespace

int OpenRaw(int fd) {
  termios2 tio{};
  if (int err = Ioctl(fd, TCGETS2, &tio)) return err;
  MakeRaw(tio);
  ClearFlowControl(tio);
  return Ioctl(fd, TCSETS2, &tio);
}

int SetLine(int fd, const SerialLine& line) {
  tcflag_t parity = 0;
  if (line.rate <= 0 || !ParityBits(line.parity, parity)) return EINVAL;
  const auto rate = static_cast<std::uint32_t>(line.rate);
  termios2 tio{};
  if (int err = Ioctl(fd, TCGETS2, &tio)) return err;
  MakeRaw(tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | kStickParity | CSTOPB | CBAUD |
                                        CIBAUD);
  tio.c_cflag |= SizeBits(line.dataBits) | parity | (line.twoStopBits ? CSTOPB : 0) |
                 RateBits(rate);
  // Check parity on input whenever the line has parity. A pseudo-terminal drops PARENB,
  // and INPCK is then the only sign of even parity that its other side can read.
  if (parity != 0) {
    tio.c_iflag |= INPCK;
  } else {
    tio.c_iflag &= ~static_cast<tcflag_t>(INPCK);
  }
  // CIBAUD left at zero: input at the output rate.
  tio.c_ispeed = rate;
  tio.c_ospeed = rate;
  return Ioctl(fd, TCSETS2, &tio);
}

int ReadRate(int fd, std::uint32_t& rate) {
  termios2 tio{};
  if (int err = Ioctl(fd, TCGETS2, &tio)) return err;
  const tcflag_t bits = tio.c_cflag & CBAUD;
  rate = tio.c_ospeed;
  for (const auto& r : kRateConstants) {
    if (bits != BOTHER && r.constant == bits) rate = r.rate;
  }
  return 0;
}

int SetFlowControl(int fd, bool rtsCts, bool xonOutput, bool xoffInput) {
  termios2 tio{};
  if (int err = Ioctl(fd, TCGETS2, &tio)) return err;
  ClearFlowControl(tio);
  if (rtsCts) tio.c_cflag |= CRTSCTS;
  if (xonOutput) tio.c_iflag |= IXON;
  if (xoffInput) tio.c_iflag |= IXOFF;
  return Ioctl(fd, TCSETS2, &tio);
}

int SetModemLine(int fd, ModemLine line, bool raised) {
  const int bit = line == ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
  return Ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &bit);
}

int SetExclusive(int fd, bool exclusive) { return Ioctl(fd, exclusive ? TIOCEXCL : TIOCNXCL, 0); }

int IsExclusive(int fd, bool& exclusive) {
  int value = 0;
  const int err = Ioctl(fd, TIOCGEXCL, &value);
  exclusive = err == 0 && value != 0;
  return err;
}

int PendingOutput(int fd, int& count) { return Ioctl(fd, TIOCOUTQ, &count); }

int DiscardInputAndOutput(int fd) { return Ioctl(fd, TCFLSH, TCIOFLUSH); }

int DiscardOutput(int fd) { return Ioctl(fd, TCFLSH, TCOFLUSH); }

}  // namespace tq70::tty
