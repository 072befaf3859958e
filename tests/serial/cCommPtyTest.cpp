// The port object over the POSIX library on real pseudo-terminals. The poll runs on a
// manual timer that the test ticks while real time passes, so silence is counted in
// ticks and the tests do not depend on the machine's speed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "serial/PosixSio.h"
#include "serial/cComm.h"
#include "tests/support/Pty.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPort.h"

namespace tq70::test {
namespace {

class CommPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok()) << "no pseudo-terminal available";
    ASSERT_TRUE(sio.Map().SetOverride(kPort, pty.LinkPath()));
    comm.InitObject(timer);
  }

  // One poll per round, with a short real pause for the kernel, until done() or 5 s.
  bool PollUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end) {
      clock.Advance(50);
      if (!done()) ::usleep(1000);
    }
    return done();
  }

  Pty pty;
  PosixSio sio;
  FakeClock clock;
  ManualTimer& timer = clock.NewTimer();
  cComm comm{sio, clock};
  int onComm = 0;
  ScopedConnection onCommConn = comm.OnComm.Connect([this] { ++onComm; });
};

TEST_F(CommPty, SentFrameArrivesOnTheOtherSide) {
  ASSERT_EQ(comm.OpenComm(kPort, 9600, 0, 0), 0);
  const ByteArray frame{0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02};
  comm.SendData(frame);
  EXPECT_EQ(pty.Read(frame.size()), frame);
  std::uint32_t timeout = 0;
  sio.sio_GetWriteTimeouts(kPort, timeout);
  EXPECT_EQ(timeout, 100u);  // the time-out of the open is back
}

TEST_F(CommPty, ReplyIsAnnouncedOnceAfterTheSilenceAndHandedOverWhole) {
  ASSERT_EQ(comm.OpenComm(kPort, 9600, 0, 0), 0);
  ByteArray first(300), second(900);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i * 3);

  ASSERT_TRUE(pty.Write(first));
  ASSERT_TRUE(PollUntil([&] { return comm.DataLen() == 300; }));
  ASSERT_TRUE(pty.Write(second));  // the next poll, 50 ms on, reads it: still one burst
  ASSERT_TRUE(PollUntil([&] { return onComm > 0; }));
  clock.Advance(1000);
  EXPECT_EQ(onComm, 1);

  ByteArray whole = first;
  whole.insert(whole.end(), second.begin(), second.end());
  EXPECT_EQ(comm.GetData(), whole);
}

TEST_F(CommPty, VanishedDeviceKeepsWhatArrivedBefore) {
  ASSERT_EQ(comm.OpenComm(kPort, 9600, 0, 0), 0);
  ASSERT_TRUE(pty.Write({0x61, 0x62, 0x63}));
  ASSERT_TRUE(PollUntil([&] { return comm.DataLen() == 3; }));

  pty.CloseMaster();
  clock.Advance(2000);  // forty polls on a dead device
  EXPECT_EQ(onComm, 1);
  EXPECT_EQ(sio.PortError(kPort), EIO);
  comm.SendData({0x01});  // goes nowhere, harmlessly
  EXPECT_EQ(comm.GetData(), (ByteArray{0x61, 0x62, 0x63}));
  comm.CloseComm();
  EXPECT_FALSE(comm.PortOpen());
}

TEST_F(CommPty, PortListFindsTheOverriddenTerminals) {
  Pty other;
  ASSERT_TRUE(other.Ok());
  ASSERT_TRUE(sio.Map().SetOverride(9, other.LinkPath()));
  std::vector<std::int32_t> list;
  const std::int32_t n = comm.GetComPortList(list);
  ASSERT_EQ(list.size(), 100u);
  // Real devices of this machine may be listed too; ours must be, in order.
  const auto begin = list.begin(), end = list.begin() + n;
  EXPECT_NE(std::find(begin, end, 9), end);
  EXPECT_NE(std::find(begin, end, kPort), end);
  EXPECT_TRUE(std::is_sorted(begin, end));
  EXPECT_EQ(comm.OpenComm(kPort, 9600, 0, 0), 0);  // the probe let go of it
}

}  // namespace
}  // namespace tq70::test
