// The POSIX serial library on real pseudo-terminals.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "serial/PosixSio.h"
#include "tests/support/Pty.h"
#include "tests/support/TestPort.h"

namespace tq70::test {
namespace {

// Each test gets a fresh pty, with kPort in map pointing at its link. Every PosixSio in the test
// shares that map.
class PosixSioPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok()) << "no pseudo-terminal available";
    ASSERT_TRUE(map.SetOverride(kPort, pty.LinkPath()));
  }

  // Opens the port as the port object does: open, then raw 9600 8N1.
  void OpenRaw(PosixSio& sio) {
    // Code 12 is 9600 in the baud table, and mode 3 is 8 data bits, no parity and one stop bit.
    ASSERT_EQ(sio.sio_open(kPort), 0) << strerror(sio.LastOpenError(kPort));
    ASSERT_EQ(sio.sio_ioctl(kPort, 12, 3), 0);
  }

  Pty pty;
  PortMap map;
};

TEST_F(PosixSioPty, OpenFailuresKeepTheirReason) {
  ASSERT_TRUE(map.SetOverride(71, "/nonexistent-tq70/ttyUSB0"));
  ASSERT_TRUE(map.SetOverride(72, "/dev/null"));  // there, but no terminal
  PosixSio sio(map);
  // COM65 has no default path, and 0 and 101 are out of range, so all three give ENODEV. A
  // successful open then resets the recorded error to 0.
  const std::pair<int, int> cases[] = {{71, ENOENT}, {72, ENOTTY}, {65, ENODEV},
                                       {0, ENODEV},  {101, ENODEV}};
  for (const auto& [port, err] : cases) {
    EXPECT_NE(sio.sio_open(port), 0) << port;
    EXPECT_EQ(sio.LastOpenError(port), err) << port << ": " << strerror(sio.LastOpenError(port));
  }
  EXPECT_EQ(sio.sio_open(kPort), 0);
  EXPECT_EQ(sio.LastOpenError(kPort), 0);
}

TEST_F(PosixSioPty, HeldPortRefusesEveryOtherOpener) {
  PosixSio first(map);
  PosixSio second(map);
  ASSERT_EQ(first.sio_open(kPort), 0);
  // Opening again through the same object is refused as busy too.
  EXPECT_NE(first.sio_open(kPort), 0);
  EXPECT_EQ(first.LastOpenError(kPort), EBUSY);
  EXPECT_NE(second.sio_open(kPort), 0);
  EXPECT_EQ(second.LastOpenError(kPort), EBUSY);

  // Let go, and the port opens for the next program.
  EXPECT_EQ(first.sio_close(kPort), 0);
  ASSERT_EQ(second.sio_open(kPort), 0);
  EXPECT_EQ(second.sio_close(kPort), 0);

  // Another process holding the device's lock keeps us out until it ends.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child opens the slave, takes an exclusive flock, reports 'y' or 'n', and holds the lock
  // until the release byte arrives.
  if (child == 0) {
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    char c = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_NE(second.sio_open(kPort), 0);
  EXPECT_EQ(second.LastOpenError(kPort), EBUSY);
  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  // The child has exited and its descriptor with it, so the lock is gone and the open succeeds.
  EXPECT_EQ(second.sio_open(kPort), 0);
}

TEST_F(PosixSioPty, EveryTableRateIsSetAndReadBack) {
  PosixSio sio(map);
  OpenRaw(sio);
  const long rates[] = {50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
                        4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
  for (int code = 0; code < 20; ++code) {
    SCOPED_TRACE(rates[code]);
    // Passing mode 3 each time keeps 8N1 while only the rate code changes.
    ASSERT_EQ(sio.sio_ioctl(kPort, code, 3), 0);
    EXPECT_EQ(sio.sio_getbaud(kPort), rates[code]);
    bool other = false;
    // The master's terminal requests act on the slave side.
    EXPECT_EQ(Termios2Rate(pty.Master(), other), static_cast<std::uint32_t>(rates[code]));
    EXPECT_EQ(other, rates[code] == 7200);  // the one rate without a constant
  }
  // Code 20 is past the table, and 3|16 is not a parity DecodeModeWord accepts. Both are refused,
  // so the rate from the last loop pass, 921600, stays.
  EXPECT_NE(sio.sio_ioctl(kPort, 20, 3), 0);
  EXPECT_NE(sio.sio_ioctl(kPort, 12, 3 | 16), 0);
  EXPECT_EQ(sio.sio_getbaud(kPort), 921600);  // refused settings changed nothing
}

TEST_F(PosixSioPty, LineIsRawWithTheAskedStopBits) {
  PosixSio sio(map);
  ASSERT_EQ(sio.sio_open(kPort), 0);
  // Mode 3|4 gives 8 data bits and two stop bits.
  ASSERT_EQ(sio.sio_ioctl(kPort, 12, 3 | 4), 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(pty.Master(), &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  // With VMIN and VTIME both 0, a read returns at once with whatever has arrived, possibly
  // nothing.
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);

  // Setting mode 3 again clears CSTOPB, so stop bits follow each call rather than accumulating.
  ASSERT_EQ(sio.sio_ioctl(kPort, 12, 3), 0);
  ASSERT_EQ(::tcgetattr(pty.Master(), &t), 0);
  EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
}

TEST_F(PosixSioPty, ModemLinesCountAsDoneAndFlowControlIsSet) {
  PosixSio sio(map);
  OpenRaw(sio);
  EXPECT_EQ(sio.sio_DTR(kPort, 1), 0);  // a pseudo-terminal has no modem lines
  EXPECT_EQ(sio.sio_RTS(kPort, 1), 0);
  EXPECT_EQ(sio.sio_DTR(kPort, 0), 0);

  struct Case {
    int mask;
    bool rtsCts, ixon, ixoff;
  };
  // As the cases show, bits 0 to 1 of the mask turn on RTS/CTS and bits 2 to 3 turn on XON and
  // XOFF together.
  for (const Case& c : {Case{3, true, false, false}, Case{12, false, true, true},
                        Case{15, true, true, true}, Case{0, false, false, false}}) {
    SCOPED_TRACE(c.mask);
    ASSERT_EQ(sio.sio_flowctrl(kPort, c.mask), 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.Master(), &t), 0);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtsCts);
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.ixon);
    EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.ixoff);
  }
  EXPECT_EQ(sio.sio_getbaud(kPort), 9600);  // flow control leaves the rate alone

  // and line settings leave flow control alone.
  ASSERT_EQ(sio.sio_flowctrl(kPort, 12), 0);
  // Code 13 is 19200. Changing the rate and framing must keep the XON/XOFF set just before.
  ASSERT_EQ(sio.sio_ioctl(kPort, 13, 3), 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(pty.Master(), &t), 0);
  EXPECT_NE(t.c_iflag & IXON, 0u);
}

TEST_F(PosixSioPty, BytesPassBothWaysAndReadsNeverWait) {
  PosixSio sio(map);
  OpenRaw(sio);
  std::uint8_t buf[64];
  // With nothing waiting, the read returns 0 rather than blocking or failing.
  EXPECT_EQ(sio.sio_read(kPort, buf, sizeof buf), 0);

  // Nothing translated or taken as flow control: a port opens without XON/XOFF even
  // though a fresh terminal has it on.
  const ByteArray out{0x01, 0x03, 0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF};
  EXPECT_EQ(sio.sio_write(kPort, out.data(), static_cast<int>(out.size())), 8);
  EXPECT_EQ(pty.Read(out.size()), out);

  ASSERT_TRUE(pty.Write(out));
  ByteArray in;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls for up to five seconds, pausing a millisecond after each empty read.
  while (in.size() < out.size() && std::chrono::steady_clock::now() < end) {
    const int n = sio.sio_read(kPort, buf, sizeof buf);
    ASSERT_GE(n, 0);
    in.insert(in.end(), buf, buf + n);
    if (n == 0) ::usleep(1000);
  }
  EXPECT_EQ(in, out);
}

TEST_F(PosixSioPty, WriteStopsWhenTheTimeoutRunsOut) {
  PosixSio sio(map);
  OpenRaw(sio);
  ASSERT_EQ(sio.sio_SetWriteTimeouts(kPort, 100), 0);
  std::uint32_t timeout = 0;
  ASSERT_EQ(sio.sio_GetWriteTimeouts(kPort, timeout), 0);
  EXPECT_EQ(timeout, 100u);
  // Nobody reads the master: the line fills up and the write gives up part way.
  const ByteArray big(4 << 20, 0x5A);
  const int written = sio.sio_write(kPort, big.data(), static_cast<int>(big.size()));
  EXPECT_GT(written, 0);
  EXPECT_LT(written, static_cast<int>(big.size()));
  // A write cut short by the timeout does not count as a port error.
  EXPECT_EQ(sio.PortError(kPort), 0);
}

TEST_F(PosixSioPty, VanishedDeviceDeliversNothingAndClosesCleanly) {
  PosixSio sio(map);
  OpenRaw(sio);
  ASSERT_TRUE(pty.Write({0x61, 0x62}));
  std::uint8_t buf[16];
  int got = 0;
  for (int i = 0; i < 5000 && got < 2; ++i) {
    // Negative results count as 0, so got only grows from bytes actually read.
    got += std::max(0, sio.sio_read(kPort, buf + got, 8));
    if (got < 2) ::usleep(1000);
  }
  EXPECT_EQ(got, 2);

  // With the master closed, reads on the slave fail with EIO.
  pty.CloseMaster();
  EXPECT_LT(sio.sio_read(kPort, buf, sizeof buf), 0);
  EXPECT_EQ(sio.PortError(kPort), EIO);
  EXPECT_LT(sio.sio_read(kPort, buf, sizeof buf), 0);  // stays quiet, no spinning on the device
  EXPECT_LT(sio.sio_write(kPort, buf, 2), 0);
  EXPECT_LT(sio.sio_getbaud(kPort), 0);
  // Closing succeeds even on the failed device and clears its error.
  EXPECT_EQ(sio.sio_close(kPort), 0);
  EXPECT_EQ(sio.PortError(kPort), 0);
  EXPECT_NE(sio.sio_open(kPort), 0);  // the device is gone for good
}

}  // namespace
}  // namespace tq70::test
