// What the simulator can learn of the console's line settings through its pseudo-terminal:
// the pty driver clears PARENB and forces CS8, so parity has to come from what survives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "TerminalLine.h"

namespace tq70::sim {
namespace {

class SimPtyLine : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
  }
  void TearDown() override {
    close(slave);
    close(master);
  }
  int master = -1;
  int slave = -1;
};

TEST_F(SimPtyLine, TheMasterSeesWhatASerialLibrarySetOnTheSlave) {
  const struct {
    speed_t speed;
    char parity;
    int stopBits;
    LineParams seen;
  } cases[] = {
      {B9600, 'N', 1, {9600, 'N', 1}},     {B19200, 'E', 1, {19200, 'E', 1}}, {B1200, 'O', 2, {1200, 'O', 2}},
      {B115200, 'N', 2, {115200, 'N', 2}}, {B9600, 'M', 1, {9600, 'M', 1}},
  };
  for (const auto& c : cases) {
    termios tio{};
    ASSERT_EQ(tcgetattr(slave, &tio), 0);
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR | CSTOPB);
    tio.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    if (c.parity != 'N') {  // as libmodbus and the console's serial layer do
      tio.c_cflag |= PARENB;
      tio.c_iflag |= INPCK;
      if (c.parity == 'O') tio.c_cflag |= PARODD;
      if (c.parity == 'M') tio.c_cflag |= PARODD | CMSPAR;
    }
    if (c.stopBits == 2) tio.c_cflag |= CSTOPB;
    cfsetspeed(&tio, c.speed);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &tio), 0);
    EXPECT_EQ(ReadLineParams(master), c.seen) << Describe(c.seen);
  }
}

TEST_F(SimPtyLine, RatesWithoutAClassicCodeGoThrough) {
  for (const unsigned rate : {43000u, 56000u, 9600u}) {
    const LineParams line{rate, 'E', 2};
    ASSERT_EQ(ApplyRawLine(slave, line), "");
    EXPECT_EQ(ReadLineParams(master), line);
  }
}

}  // namespace
}  // namespace tq70::sim
