// Listing ports changes nothing, and controlling terminals are never opened: the probe
// and the open of the POSIX library on real pseudo-terminals.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "serial/DeviceCheck.h"
#include "serial/OpenErrors.h"
#include "serial/PosixSio.h"
#include "serial/cComm.h"
#include "tests/support/Pty.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPort.h"

namespace tq70::test {
namespace {

namespace fs = std::filesystem;

// A failed request counts as not exclusive, because value must be both read and non-zero.
bool Exclusive(int fd) {
  int value = 0;
  return ::ioctl(fd, TIOCGEXCL, &value) == 0 && value != 0;
}

// Returns -1 when FIONREAD fails, since count keeps its starting value.
int Unread(int fd) {
  int count = -1;
  ::ioctl(fd, FIONREAD, &count);
  return count;
}

// A child process that holds the pty's slave until told to let go, in one of two ways.
class Holder {
 public:
  // With Flock the child takes an exclusive non-blocking flock on the slave. With
  // ControllingTerminal it makes the slave its controlling terminal.
  enum class Way { Flock, ControllingTerminal };
  // The child reports 'y' or 'n' on the ready pipe and then blocks reading the release pipe. The
  // parent waits for that byte, so the hold is in place before the constructor returns.
  Holder(const std::string& slave, Way way) {
    int ready[2];
    // If either pipe fails, pid_ stays -1 and ok_ stays false, and no child is made.
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      char c = 'n';
      if (way == Way::ControllingTerminal) {
        // A new session whose first terminal opened becomes its controlling terminal.
        const int fd = ::setsid() >= 0 ? ::open(slave.c_str(), O_RDWR) : -1;
        if (fd >= 0 && ::ioctl(fd, TIOCSCTTY, 0) == 0) c = 'y';
      } else {
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) c = 'y';
      }
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release_[0], &c, 1);
      ::_exit(0);
    }
    char c = 0;
    // Ok requires both a successful fork and the child's 'y'. A child that reports 'n' still waits
    // for release.
    ok_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
  }
  // Writing to the release pipe lets the child exit, and waitpid reaps it before the pipe ends are
  // closed.
  ~Holder() {
    if (pid_ > 0) {
      (void)!::write(release_[1], "x", 1);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    ::close(release_[0]);
    ::close(release_[1]);
  }
  bool Ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
  bool ok_ = false;
};

class PortProbe : public ::testing::Test {
 protected:
  // Maps kPort to the pty's link, so the library reaches the slave under that number. InitObject
  // gives comm its timer before any comm call.
  void SetUp() override {
    ASSERT_TRUE(pty.Ok()) << "no pseudo-terminal available";
    ASSERT_TRUE(sio.Map().SetOverride(kPort, pty.LinkPath()));
    comm.InitObject(timer);
  }

  // GetComPortList returns the count, and only the first n entries of list are checked.
  bool Listed(int port) {
    std::vector<std::int32_t> list;
    const std::int32_t n = comm.GetComPortList(list);
    return std::find(list.begin(), list.begin() + n, port) != list.begin() + n;
  }

  Pty pty;
  PosixSio sio;
  FakeClock clock;
  // Members are built in declaration order. timer therefore needs clock to exist first, and comm
  // needs both sio and clock.
  ManualTimer& timer = clock.NewTimer();
  cComm comm{sio, clock};
};

TEST_F(PortProbe, ATerminalInUseKeepsItsModeItsBytesAndItsExclusiveMark) {
  // Another program's terminal: canonical with echo, four bytes it has not read yet,
  // and marked exclusive.
  const int held = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(held, 0);
  termios mode{};
  ASSERT_EQ(::tcgetattr(held, &mode), 0);
  mode.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(::tcsetattr(held, TCSANOW, &mode), 0);
  ASSERT_TRUE(pty.Write({'a', 'b', 'c', '\n'}));
  // Waits up to about half a second for the four bytes to reach the slave.
  for (int i = 0; i < 500 && Unread(held) < 4; ++i) ::usleep(1000);
  ASSERT_EQ(Unread(held), 4);
  ASSERT_EQ(::ioctl(held, TIOCEXCL), 0);

  // The exclusive mark makes listing treat the port as busy and record EBUSY.
  EXPECT_FALSE(Listed(kPort));
  EXPECT_EQ(sio.LastOpenError(kPort), EBUSY);
  EXPECT_NE(sio.sio_open(kPort), 0);  // nor is it taken for use (root could open it)
  EXPECT_EQ(sio.LastOpenError(kPort), EBUSY);

  termios after{};
  ASSERT_EQ(::tcgetattr(held, &after), 0);
  // A probe must leave the other program's mode, its unread bytes and its exclusive mark as they
  // were.
  EXPECT_EQ(after.c_lflag, mode.c_lflag);
  EXPECT_EQ(after.c_iflag, mode.c_iflag);
  EXPECT_EQ(after.c_cflag, mode.c_cflag);
  EXPECT_EQ(Unread(held), 4);
  EXPECT_TRUE(Exclusive(held));
  ::close(held);
}

TEST_F(PortProbe, ALockedTerminalIsBusyAndStaysLocked) {
  // The lock is held by another process, so this process holds no descriptor on the slave.
  Holder holder(pty.SlavePath(), Holder::Way::Flock);
  ASSERT_TRUE(holder.Ok());
  EXPECT_FALSE(Listed(kPort));
  EXPECT_EQ(sio.LastOpenError(kPort), EBUSY);
  // The holder's lock is intact: no one else gets it either.
  const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // The flock still belongs to the holder, so a new exclusive lock fails.
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

TEST_F(PortProbe, AFreeTerminalIsListedUntouchedAndOnlyOurOwnMarkIsCleared) {
  const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(other, &before), 0);
  // Listing opens the slave and lets it go again. The other descriptor's mode is checked before
  // and after, and no mark may be left behind.
  EXPECT_TRUE(Listed(kPort));
  termios after{};
  ASSERT_EQ(::tcgetattr(other, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_FALSE(Exclusive(other));

  // An open for use marks it exclusive; the close takes away the mark it set.
  ASSERT_EQ(comm.OpenComm(kPort, 9600, 0, 0), 0);
  // The mark belongs to the terminal, so it shows through the unrelated descriptor other.
  EXPECT_TRUE(Exclusive(other));
  EXPECT_TRUE(Listed(kPort));  // the port we hold stays listed
  comm.CloseComm();
  // The close removes only the mark its own open set, because the mark was absent before the open.
  EXPECT_FALSE(Exclusive(other));
  ::close(other);
}

TEST_F(PortProbe, ControllingTerminalsAreNeitherListedNorOpened) {
  Pty session;
  ASSERT_TRUE(session.Ok());
  Holder holder(session.SlavePath(), Holder::Way::ControllingTerminal);
  ASSERT_TRUE(holder.Ok());
  // The link is made next to the pty link, so a path counts as a controlling terminal only once
  // its links are followed.
  const std::string loop = fs::path(pty.LinkPath()).parent_path() / "ttyToTty";
  ASSERT_EQ(::symlink("/dev/tty", loop.c_str()), 0);

  // COM73 is the pty that the holder holds as its controlling terminal in another session, and
  // COM74 is the link to /dev/tty.
  const std::pair<int, std::string> entries[] = {
      {71, "/dev/tty"}, {72, "/dev/console"}, {73, session.LinkPath()}, {74, loop}};
  for (const auto& [port, path] : entries) ASSERT_TRUE(sio.Map().SetOverride(port, path));
  std::vector<std::int32_t> list;
  const std::int32_t n = comm.GetComPortList(list);
  for (const auto& [port, path] : entries) {
    SCOPED_TRACE(path);
    EXPECT_EQ(std::find(list.begin(), list.begin() + n, port), list.begin() + n);
    // The listing alone records the reason for each port, before any sio_open is tried.
    EXPECT_EQ(sio.LastOpenError(port), kErrControllingTerminal);
    EXPECT_NE(sio.sio_open(port), 0);
    EXPECT_EQ(sio.LastOpenError(port), kErrControllingTerminal);
  }
  ::unlink(loop.c_str());
}

// For each path, the probe and the open report the same errno and record it as the port's last
// open error.
TEST_F(PortProbe, PathsThatAreNoTerminalSayWhy) {
  const fs::path dir = fs::path(pty.LinkPath()).parent_path();
  const std::string file = dir / "plain";
  std::ofstream(file) << "x";
  const std::string loopA = dir / "loopA", loopB = dir / "loopB";
  ASSERT_EQ(::symlink(loopB.c_str(), loopA.c_str()), 0);
  ASSERT_EQ(::symlink(loopA.c_str(), loopB.c_str()), 0);
  // 300 characters is longer than the 255-byte name limit of common Linux file systems.
  const std::string longName = dir / std::string(300, 'n');

  // Treating the regular file as a directory in file + "/x" gives ENOTDIR, while /dev/null exists
  // but is not a terminal.
  const std::pair<std::string, int> cases[] = {
      {dir.string(), EISDIR},  {loopA, ELOOP},          {longName, ENAMETOOLONG},
      {"/dev/null", ENOTTY},   {file, ENOTTY},          {(dir / "none").string(), ENOENT},
      {file + "/x", ENOTDIR},
  };
  for (const auto& [path, err] : cases) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(sio.Map().SetOverride(71, path));
    EXPECT_EQ(sio.sio_probe(71), err);
    EXPECT_EQ(sio.LastOpenError(71), err);
    EXPECT_NE(sio.sio_open(71), 0);
    EXPECT_EQ(sio.LastOpenError(71), err);
  }
  fs::remove(file);
  fs::remove(loopA);
  fs::remove(loopB);
}

// tty_nr is read as the fifth field after the last ')'. In "99 (a) b) (c) R 1 99 99 0 -1 0" that
// gives R, 1, 99, 99 and then 0. A line too short for that field, or with a negative value there,
// gives nullopt.
TEST(ProcStat, TheControllingTerminalFieldIsReadWhateverTheCommandName) {
  const std::pair<const char*, std::optional<unsigned long>> cases[] = {
      {"1234 (bash) S 1 1234 1234 34816 1234 4194304 0", 34816},
      {"99 (a) b) (c) R 1 99 99 0 -1 0", 0},  // a name with blanks and parentheses
      {"5 (x) S 1 5 5", std::nullopt},
      {"no parenthesis at all", std::nullopt},
      {"7 (x) S 1 7 7 -3 0", std::nullopt},
  };
  for (const auto& [line, nr] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(device::TtyNrOfStatLine(line), nr);
  }
  // 34816 is 136 × 256: the major is in bits 8 to 15 and the minor, 0, in the low byte.
  EXPECT_EQ(device::TtyNrToDevice(34816), makedev(136, 0));
  // Minor numbers above 255 keep their high bits above the major.
  const unsigned long high = (136ul << 8) | (300ul & 0xff) | ((300ul & 0xfff00) << 12);
  EXPECT_EQ(device::TtyNrToDevice(high), makedev(136, 300));
}

}  // namespace
}  // namespace tq70::test
