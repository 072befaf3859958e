// Kept apart from <termios.h>: <asm/termbits.h> declares its own struct termios.
#include "TerminalLine.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tq70::sim {
namespace {

// Rates that have a classic code; any other rate goes through BOTHER.
constexpr std::array<std::pair<unsigned, unsigned>, 8> kClassicRates{{{1200, B1200},
                                                                      {2400, B2400},
                                                                      {4800, B4800},
                                                                      {9600, B9600},
                                                                      {19200, B19200},
                                                                      {38400, B38400},
                                                                      {57600, B57600},
                                                                      {115200, B115200}}};

// A classic rate gets its own code; any other, such as 43000, gets BOTHER, which makes the kernel
// take the rate from c_ispeed and c_ospeed.
unsigned RateCode(unsigned rate) {
  for (const auto& [bps, code] : kClassicRates)
    if (bps == rate) return code;
  return BOTHER;
}

}  // namespace

std::optional<LineParams> ReadLineParams(int fd) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return std::nullopt;
  LineParams line;
  line.rate = tio.c_ospeed;
  // CMSPAR is tested first because, with it set, PARODD tells mark from space rather than meaning
  // odd.
  if ((tio.c_cflag & CMSPAR) != 0)
    line.parity = (tio.c_cflag & PARODD) != 0 ? 'M' : 'S';  // stick parity: no module setting matches
  else if ((tio.c_cflag & PARODD) != 0)
    line.parity = 'O';
  else if ((tio.c_cflag & PARENB) != 0 || (tio.c_iflag & INPCK) != 0)
    line.parity = 'E';
  else
    line.parity = 'N';
  line.stopBits = (tio.c_cflag & CSTOPB) != 0 ? 2 : 1;
  return line;
}

std::string ApplyRawLine(int fd, const LineParams& line) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0)
    return std::string("cannot read the line settings: ") + std::strerror(errno);
  // Clears every flag that would translate, strip or act on input bytes, so each byte arrives as
  // sent. INPCK is set again below only with parity.
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                        IXOFF | IXANY | INPCK);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // The output and input rate fields are cleared too, so the rate set below replaces whatever was
  // there.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD |
                                        (CBAUD << IBSHIFT));
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  if (line.parity != 'N') {
    tio.c_cflag |= PARENB;
    tio.c_iflag |= INPCK;
    if (line.parity == 'O') tio.c_cflag |= PARODD;
  }
  if (line.stopBits == 2) tio.c_cflag |= CSTOPB;
  tio.c_cflag |= RateCode(line.rate);
  tio.c_ispeed = line.rate;
  tio.c_ospeed = line.rate;
  // With VMIN 1 and VTIME 0, a blocking read returns as soon as one byte is there.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (ioctl(fd, TCSETS2, &tio) != 0)
    return "cannot set the line to " + Describe(line) + ": " + std::strerror(errno);
  return {};
}

}  // namespace tq70::sim
