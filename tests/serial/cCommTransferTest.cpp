// Writing under the rate's time-out, polling, the silence rule and handing bytes over.
#include <gtest/gtest.h>

#include "tests/serial/CommFixture.h"

namespace tq70::test {
namespace {

using Calls = std::vector<std::string>;
using CommTransfer = CommFixture;

// The table fits a time-out of 512000 divided by the rate, rounded to the nearest millisecond,
// with 512 as the least: 512000/75 = 6826.7 gives 6827, and 1200 baud and up all get 512. The
// calls go in this order: old time-out read, rate asked, new time-out set, frame written, old
// value put back.
TEST_F(CommTransfer, SendDataWritesUnderTheRateTimeoutAndRestoresTheOldOne) {
  const std::pair<std::int32_t, std::uint32_t> cases[] = {
      {50, 10240}, {75, 6827},  {110, 4655}, {134, 3821},  {150, 3413},    {300, 1707},
      {600, 853},  {1200, 512}, {9600, 512}, {57600, 512}, {921600, 512},
  };
  ByteArray heard;
  ScopedConnection sendConn = comm.OnSend.Connect([&](ByteArray& bytes) { heard = bytes; });
  const ByteArray frame{0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02};
  for (const auto& [rate, timeout] : cases) {
    SCOPED_TRACE(rate);
    Open(rate);
    // An arbitrary old time-out, so the last call proves that this value is the one restored.
    sio.writeTimeout = 777;
    heard.clear();
    comm.SendData(frame);
    EXPECT_EQ(sio.calls, (Calls{"sio_GetWriteTimeouts(3)", "sio_getbaud(3)",
                                "sio_SetWriteTimeouts(3," + std::to_string(timeout) + ")",
                                "sio_write(3,8)", "sio_SetWriteTimeouts(3,777)"}));
    EXPECT_EQ(sio.writes.back(), frame);
    EXPECT_EQ(heard, frame);
    comm.CloseComm();
  }
}

// When the library reports 0 or -1 for the rate, the time-out comes from the 300 baud given to the
// open: 512000/300 rounds to 1707. The third call is the one that sets it.
TEST_F(CommTransfer, SendDataWhenTheLibraryReportsNoRateUsesTheOpenedRate) {
  for (long reported : {0L, -1L}) {
    SCOPED_TRACE(reported);
    sio.baudOf[3] = reported;
    Open(300);
    comm.SendData({0x55});
    EXPECT_EQ(sio.calls.at(2), "sio_SetWriteTimeouts(3,1707)");
    comm.CloseComm();
  }
}

TEST_F(CommTransfer, BurstIsAnnouncedOnceAfterMoreThanTheSilence) {
  Open();
  // Queuing 20 ms after a poll puts the bytes between two polls, so they are read at the next
  // poll's tick.
  clock.Advance(20);  // bytes come in between two polls
  sio.Queue(3, {1, 2, 3});
  ASSERT_TRUE(AdvanceUntil([&] { return comm.DataLen() > 0; }));
  const auto readAt = clock.Now();
  ASSERT_TRUE(AdvanceUntil([&] { return onComm > 0; }));
  // With polls 50 ms apart, the third poll after the read is the first to see more than 100 ms of
  // silence.
  EXPECT_GT(clock.Now() - readAt, 100u);
  EXPECT_LE(clock.Now() - readAt, 150u);
  clock.Advance(1000);
  EXPECT_EQ(onComm, 1);
  EXPECT_EQ(comm.GetData(), (ByteArray{1, 2, 3}));
  EXPECT_EQ(comm.DataLen(), 0);
}

TEST_F(CommTransfer, PiecesCloserThanTheSilenceMakeOneBurstAndBurstsAccumulate) {
  struct Case {
    int readGapMs;  // between the polls that read the two pieces
    int announcements;
  };
  // Gaps up to 150 ms join the pieces, because the poll that would announce reads the new piece
  // first; from 200 ms the first burst is announced on its own.
  for (const Case c : {Case{50, 1}, Case{100, 1}, Case{150, 1}, Case{200, 2}, Case{500, 2}}) {
    SCOPED_TRACE(c.readGapMs);
    Open();
    onComm = 0;
    sio.Queue(3, {0xA1, 0xA2});
    ASSERT_TRUE(AdvanceUntil([&] { return comm.DataLen() == 2; }));
    clock.Advance(static_cast<std::uint64_t>(c.readGapMs - 1));
    sio.Queue(3, {0xB1});  // read by the poll readGapMs after the first
    clock.Advance(1);
    // Announcing does not empty the store, so the second piece is added after the first either
    // way.
    EXPECT_EQ(comm.DataLen(), 3);
    clock.Advance(400);
    EXPECT_EQ(onComm, c.announcements);
    EXPECT_EQ(comm.GetData(), (ByteArray{0xA1, 0xA2, 0xB1}));
    comm.CloseComm();
  }
}

// The silence is measured across the wrap of the 32-bit tick count: read some 20 ms before zero,
// the burst is still announced exactly 150 ms later.
TEST_F(CommTransfer, BurstReadJustBeforeTheTickCounterWrapsIsAnnounced) {
  clock.JumpTo(0xFFFFFFFFu - 60);
  sio.Queue(3, {0x42});
  Open();
  ASSERT_TRUE(AdvanceUntil([&] { return comm.DataLen() > 0; }));
  EXPECT_GT(clock.GetTickCount(), 0xFFFFFFFFu - 20);  // read before the wrap
  clock.Advance(149);
  EXPECT_EQ(onComm, 0);
  clock.Advance(1);
  EXPECT_EQ(onComm, 1);
  EXPECT_LT(clock.GetTickCount(), 200u);  // announced after the wrap
}

TEST_F(CommTransfer, GetDataWithNothingStoredGivesOneElement) {
  // With nothing stored, GetData gives one element, the byte at the front of the store: zero on a
  // fresh object, and after a burst its first byte.
  EXPECT_EQ(comm.GetData(), ByteArray{0});  // fresh object
  Open();
  sio.Queue(3, {5, 6, 7});
  ASSERT_TRUE(AdvanceUntil([&] { return onComm > 0; }));
  EXPECT_EQ(comm.GetData(), (ByteArray{5, 6, 7}));
  EXPECT_EQ(comm.GetData(), ByteArray{5});  // the first byte of the burst taken last
  EXPECT_EQ(comm.DataLen(), 0);
}

TEST_F(CommTransfer, OnePollTakesAtMost1024Bytes) {
  Open();
  sio.Queue(3, ByteArray(3000, 0x11));
  clock.Advance(50);
  EXPECT_EQ(comm.DataLen(), 1024);
  clock.Advance(50);
  EXPECT_EQ(comm.DataLen(), 2048);
}

// Bytes beyond kRecvBuffSize are dropped and counted: 25000 - 20480 = 4520. The longer limit
// covers about 25 polls of 1024 bytes.
TEST_F(CommTransfer, ReceiveBufferKeepsThe20480FirstBytesAndCountsTheRest) {
  Open();
  ByteArray offered(25000);
  for (std::size_t i = 0; i < offered.size(); ++i) offered[i] = static_cast<std::uint8_t>(i * 7);
  sio.Queue(3, offered);
  ASSERT_TRUE(AdvanceUntil([&] { return onComm > 0; }, 5000));
  EXPECT_EQ(comm.DataLen(), cComm::kRecvBuffSize);
  EXPECT_EQ(comm.DroppedBytes(), 25000u - 20480u);
  EXPECT_EQ(comm.GetData(), ByteArray(offered.begin(), offered.begin() + cComm::kRecvBuffSize));

  // Emptied by GetData: storing starts again at the front.
  sio.Queue(3, {0x99, 0x98});
  // The count already stands at 1 from the first burst.
  ASSERT_TRUE(AdvanceUntil([&] { return onComm > 1; }));
  EXPECT_EQ(comm.GetData(), (ByteArray{0x99, 0x98}));
}

TEST_F(CommTransfer, ClosedPortStillAnnouncesWhatCameBefore) {
  Open();
  sio.Queue(3, {0x10, 0x20});
  ASSERT_TRUE(AdvanceUntil([&] { return comm.DataLen() > 0; }));
  comm.CloseComm();
  clock.Advance(500);
  EXPECT_EQ(onComm, 1);
  // The poll timer keeps running after CloseComm, which is how a burst read before the close is
  // still announced.
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_EQ(comm.GetData(), (ByteArray{0x10, 0x20}));
}

TEST_F(CommTransfer, ListenersMayUseTheObjectWhileAnEventRuns) {
  // Two listeners: the first takes the bytes and closes, the second finds nothing left.
  ByteArray taken;
  int lenSeenBySecond = -1;
  // The listeners run in the order connected: the first one's GetData empties the store before the
  // second asks its length.
  ScopedConnection first = comm.OnComm.Connect([&] {
    taken = comm.GetData();
    comm.CloseComm();
  });
  ScopedConnection second = comm.OnComm.Connect([&] { lenSeenBySecond = comm.DataLen(); });
  Open();
  sio.Queue(3, {0x01, 0x02});
  ASSERT_TRUE(AdvanceUntil([&] { return onComm > 0; }));
  EXPECT_EQ(taken, (ByteArray{0x01, 0x02}));
  EXPECT_EQ(lenSeenBySecond, 0);
  EXPECT_FALSE(comm.PortOpen());

  // A listener of OnSend may reopen on another port; the object stays sound.
  std::int32_t reopened = -1;
  ScopedConnection onSend = comm.OnSend.Connect([&](ByteArray& bytes) {
    bytes.clear();  // its copy only
    comm.CloseComm();
    reopened = comm.OpenComm(1, 9600, 0, 0);
  });
  ASSERT_EQ(comm.OpenComm(3, 9600, 0, 0), 0);
  comm.SendData({0x0A, 0x0B});
  EXPECT_EQ(reopened, 0);
  EXPECT_EQ(comm.Settings().Port, 1);
  // The frame still went, whole, to port 3, the port open when SendData was called; the listener
  // cleared only its own copy.
  EXPECT_EQ(sio.written[3], (ByteArray{0x0A, 0x0B}));
}

}  // namespace
}  // namespace tq70::test
