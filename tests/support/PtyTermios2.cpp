// The kernel's termios2 cannot share a file with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "tests/support/Pty.h"

namespace tq70::test {

std::uint32_t Termios2Rate(int fd, bool& isOther) {
  termios2 tio{};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return 0;
  isOther = (tio.c_cflag & CBAUD) == BOTHER;
  return tio.c_ospeed;
}

}  // namespace tq70::test
