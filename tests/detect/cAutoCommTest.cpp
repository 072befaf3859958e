// The detection walk against a recording serial library and a manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "tests/detect/DetectorFixture.h"

namespace tq70::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct WaitRow {
  int rate;
  int baseMs;    // the line's timing alone
  int mendedMs;  // plus the port object's silence (100 ms) and two 50 ms polls
};
// For the eight-byte probe.
constexpr WaitRow kWaits[] = {
    {300, 1200, 1400}, {600, 600, 800},  {1200, 300, 500}, {2400, 150, 350},
    {4800, 100, 300},  {9600, 100, 300}, {19200, 100, 300}, {38400, 100, 300},
};

TEST(cAutoCommStatic, BaudListIsTheElevenRatesInOrder) {
  EXPECT_THAT(cAutoComm::BaudList(),
              ElementsAre(300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200));
}

TEST(cAutoCommStatic, CodecMethodsBuildAndCheckTheProbe) {
  cAutoComm d{nullptr};
  const ByteArray bytes = d.GetByteArrForHexString("00 03 00 00 00 05", " ");
  std::uint8_t lo = 0, hi = 0;
  d.GetCRC(bytes, 6, lo, hi);
  EXPECT_EQ(lo, 0x84);
  EXPECT_EQ(hi, 0x18);
  const ByteArray frame = Module1::MakeFrame("00 03 00 00 00 05");
  EXPECT_EQ(d.GetHEXString(frame), "00 03 00 00 00 05 84 18");
  EXPECT_TRUE(d.CheckCRC(frame, 8));
  EXPECT_FALSE(d.CheckCRC(bytes, 6));
}

TEST_F(DetectorFixture, ReplyWaitIsTheLineTimingPlusTheAnnouncementDelay) {
  StartDetection();
  for (const auto& row : kWaits) {
    SCOPED_TRACE(row.rate);
    EXPECT_EQ(cAutoComm::ReplyWaitBaseMs(probe.size(), row.rate), row.baseMs);
    EXPECT_EQ(oAC->ReplyWaitMs(row.rate), row.mendedMs);
  }
  // Halves round to even: 10 bytes at 4500 bit/s is exactly 100 ms, 9 bytes at 300 1350.
  EXPECT_EQ(cAutoComm::ReplyWaitBaseMs(10, 4500), 100);
  EXPECT_EQ(cAutoComm::ReplyWaitBaseMs(9, 300), 1350);
  // A slower silence rule on the port object lengthens the wait with it.
  comm.SilenceMs = 250;
  EXPECT_EQ(oAC->ReplyWaitMs(9600), 450);
}

TEST_F(DetectorFixture, InitCommTakesOverThePortAndTheTimer) {
  sio.present.insert(4);
  ASSERT_EQ(comm.OpenComm(4, 9600, 0, 0), 0);
  timer1.SetInterval(50);
  timer1.Start();
  StartDetection();  // InitComm, then StartAutoDetect
  EXPECT_FALSE(comm.PortOpen());
  EXPECT_FALSE(sio.IsOpen(4));
  EXPECT_TRUE(timer1.IsRunning());
  EXPECT_EQ(timer1.Interval(), 300);
  EXPECT_EQ(oAC->DetectState(), 1);
  EXPECT_EQ(oAC->ComPort(), 0);
}

TEST_F(DetectorFixture, NoPortOpens) {
  const std::uint64_t t0 = clock.Now();
  StartDetection();
  RunToEnd();

  auto expected = NoReplyLines(1);
  expected.push_back("检测完成!");
  EXPECT_THAT(lines, ElementsAreArray(expected));
  ASSERT_EQ(startTimes.size(), 16u);
  EXPECT_EQ(startTimes[0], t0 + 300);
  for (std::size_t i = 1; i < startTimes.size(); ++i) EXPECT_EQ(startTimes[i] - startTimes[i - 1], 10u);
  EXPECT_FALSE(timer1.IsRunning());
  EXPECT_EQ(timer1.Interval(), 10);
  EXPECT_TRUE(replies.empty());
  // A failed open yields once, between the close and the open.
  EXPECT_THAT(AttemptCalls(4), ElementsAre("sio_close(4)", "yield", "sio_open(5)", "sio_close(5)"));
  EXPECT_GT(windowTicksHeard, 16);  // the window heard every tick and stopped the timer each time
}

TEST_F(DetectorFixture, PortThatNeverAnswersGetsEightTimedAttemptsThenMovesOn) {
  sio.present.insert(1);
  StartDetection();
  RunToEnd();

  std::vector<std::string> expected;
  for (const auto& row : kWaits) {
    expected.push_back(StartLine(1, row.rate));
    expected.push_back(EndLine(1, row.rate, false));
  }
  expected.push_back(StartLine(1, 56000));
  expected.push_back(EndLine(1, 56000, false));
  const auto rest = NoReplyLines(2);
  expected.insert(expected.end(), rest.begin(), rest.end());
  expected.push_back("检测完成!");
  EXPECT_THAT(lines, ElementsAreArray(expected));

  for (std::size_t i = 0; i < std::size(kWaits); ++i) {
    SCOPED_TRACE(kWaits[i].rate);
    EXPECT_EQ(endTimes[i] - startTimes[i], static_cast<std::uint64_t>(kWaits[i].mendedMs));
  }
  EXPECT_EQ(endTimes[8], startTimes[8]);  // 56000 fails at once
  EXPECT_EQ(sio.writes.size(), 8u);
  for (const auto& w : sio.writes) EXPECT_EQ(w, probe);
  EXPECT_FALSE(sio.IsOpen(1));
}

TEST_F(DetectorFixture, ReplyOnPort3At300EndsTheDetection) {
  ModuleOn(3, 300);
  StartDetection();
  RunToEnd();

  EXPECT_THAT(lines, ElementsAre(StartLine(1, 300), EndLine(1, 300, false), StartLine(2, 300),
                                 EndLine(2, 300, false), StartLine(3, 300), "收到: ",
                                 "    " + Module1::GetHEXString(ModuleReply()),
                                 EndLine(3, 300, true), "检测完成!"));
  EXPECT_THAT(replies, ElementsAre(ModuleReply()));
  EXPECT_EQ(foundPort, 3);
  EXPECT_EQ(foundRate, 300);
  EXPECT_FALSE(comm.PortOpen());
  EXPECT_FALSE(sio.IsOpen(3));
  EXPECT_FALSE(timer1.IsRunning());
  EXPECT_EQ(timer1.Interval(), 300);
  // Close the previous port, yield, open, send the probe, yield; the reply's step closes.
  EXPECT_THAT(AttemptCalls(2), ElementsAre("sio_close(2)", "yield", "sio_open(3)", "sio_write(3,8)",
                                           "yield", "sio_close(3)"));
}

// The reply is announced more than SilenceMs after the poll that read it; at 4800 bit/s
// and above that is later than the line's own timing allows for, and without room for it
// the reply would be reported under the next rate.
class ReplyUnderItsOwnRate : public DetectorFixture, public ::testing::WithParamInterface<int> {};

TEST_P(ReplyUnderItsOwnRate, ReportedOnceAtTheRateThatAnswered) {
  const int rate = GetParam();
  ModuleOn(2, rate);
  continuesLeft = 100;  // keep walking: every later attempt must time out
  StartDetection();
  RunToEnd();

  EXPECT_THAT(replies, ElementsAre(ModuleReply()));
  EXPECT_EQ(foundPort, 2);
  EXPECT_EQ(foundRate, rate);
  std::vector<std::string> answered;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(answered),
               [](const std::string& l) { return l.ends_with("通讯正常"); });
  EXPECT_THAT(answered, ElementsAre(EndLine(2, rate, true)));
}

INSTANTIATE_TEST_SUITE_P(Rates, ReplyUnderItsOwnRate, ::testing::Values(300, 4800, 9600, 19200, 38400));

TEST_F(DetectorFixture, BytesHeldFromBeforeTheDetectionAreNotAReply) {
  // The window's port received two bytes that nobody took; their burst is announced
  // after the detection has begun.
  sio.present.insert(2);
  ASSERT_EQ(comm.OpenComm(2, 9600, 0, 0), 0);
  sio.Queue(2, {0xAA, 0xBB});
  clock.Advance(60);
  ASSERT_EQ(comm.DataLen(), 2);
  ModuleOn(2, 9600);
  StartDetection();
  RunToEnd();

  EXPECT_THAT(replies, ElementsAre(ModuleReply()));
  EXPECT_EQ(foundRate, 9600);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "收到: "), 1);
}

// The line's own timing gives a 9600 bit/s probe 100 ms. A module that answers 40 ms after
// the probe is announced by the port object only after its silence, well past those 100 ms;
// the detector's longer wait must still take it as the 9600 attempt's reply.
TEST_F(DetectorFixture, A9600ReplyAnnouncedAfterTheLinesOwnWaitIsStillReportedAt9600) {
  ModuleOn(2, 0);
  ManualTimer& moduleDelay = clock.NewTimer(40);
  ScopedConnection late = moduleDelay.Tick.Connect([&] {
    moduleDelay.Stop();
    sio.Queue(2, ModuleReply());
  });
  std::uint64_t probeAt = 0, announcedAt = 0;
  sio.onWrite = [&](int port, const ByteArray&) {
    if (port == 2 && sio.baudCode[2] == Global::BaudToCode(9600)) {
      probeAt = clock.Now();
      moduleDelay.Start();
    }
  };
  ScopedConnection heard = comm.OnComm.Connect([&] {
    if (probeAt != 0 && announcedAt == 0) announcedAt = clock.Now();
  });
  StartDetection();
  RunToEnd();

  ASSERT_GT(announcedAt, probeAt);
  EXPECT_GT(announcedAt - probeAt, static_cast<std::uint64_t>(cAutoComm::ReplyWaitBaseMs(probe.size(), 9600)));
  EXPECT_LT(announcedAt - probeAt, 300u);  // the wait at 9600 (see ReplyWaitIsTheLineTimingPlusTheAnnouncementDelay)
  EXPECT_THAT(replies, ElementsAre(ModuleReply()));
  EXPECT_EQ(foundPort, 2);
  EXPECT_EQ(foundRate, 9600);
}

TEST_F(DetectorFixture, ReplyTooLateForItsAttemptIsReportedUnderNone) {
  // The module answers the 300 bit/s probe so late that the burst is read just before the
  // wait runs out and announced during the 600 attempt, after that attempt dropped it.
  ModuleOn(2, 0);
  ManualTimer& moduleDelay = clock.NewTimer(1340);
  ScopedConnection late = moduleDelay.Tick.Connect([&] {
    moduleDelay.Stop();
    sio.Queue(2, ModuleReply());
  });
  sio.onWrite = [&](int port, const ByteArray&) {
    if (port == 2 && sio.baudCode[2] == Global::BaudToCode(300)) moduleDelay.Start();
  };
  StartDetection();
  RunToEnd();

  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with("通讯正常"); }),
            0);
  EXPECT_EQ(lines[2], StartLine(2, 300));
  EXPECT_EQ(lines[3], EndLine(2, 300, false));
  EXPECT_EQ(lines[5], EndLine(2, 600, false));
}

TEST_F(DetectorFixture, ContinueAsksForTheSamePortsNextRate) {
  ModuleOn(2, 0);
  continuesLeft = 1;
  StartDetection();
  RunToEnd();

  const std::string dump = "    " + Module1::GetHEXString(ModuleReply());
  EXPECT_THAT(lines, ElementsAre(StartLine(1, 300), EndLine(1, 300, false), StartLine(2, 300), "收到: ",
                                 dump, EndLine(2, 300, true), StartLine(2, 600), "收到: ", dump,
                                 EndLine(2, 600, true), "检测完成!"));
  EXPECT_EQ(startTimes[2] - endTimes[1], 10u);
}

TEST_F(DetectorFixture, ReleasedInsideAllOKItOutlivesItsStepAndHearsNothingAfter) {
  ModuleOn(3, 300);
  StartDetection();
  RunToEnd();

  EXPECT_TRUE(aliveInsideAllOK);  // the running step still holds it
  EXPECT_TRUE(detector.expired());
  EXPECT_EQ(timer1.Tick.ListenerCount(), 1u);  // the window's own
  EXPECT_EQ(comm.OnComm.ListenerCount(), 1u);

  // The borrowed objects go on working for the window alone.
  const auto before = lines;
  ASSERT_EQ(comm.OpenComm(3, 300, 0, 0), 0);
  sio.Queue(3, ModuleReply());
  timer1.Start();
  clock.Advance(1000);
  EXPECT_EQ(lines, before);
  EXPECT_EQ(comm.DataLen(), static_cast<std::int32_t>(ModuleReply().size()));
}

TEST_F(DetectorFixture, ReleasedDuringAYieldTheStepLeavesTheBorrowedObjectsAlone) {
  // The window unloads while the step yields after sending the probe: it releases its
  // detector (and then its port object, which the step must no longer touch).
  sio.present.insert(1);
  int yields = 0;
  doEvents = [&] {
    sio.calls.push_back("yield");
    if (++yields == 2) oAC.reset();  // the second yield of the first open attempt
  };
  StartDetection();
  clock.Advance(300);
  EXPECT_TRUE(detector.expired());
  EXPECT_EQ(sio.calls.back(), "yield");
  EXPECT_FALSE(timer1.IsRunning());
  EXPECT_EQ(oAC, nullptr);
  EXPECT_EQ(lines.back(), StartLine(1, 300));
}

TEST_F(DetectorFixture, AFailingYieldDoesNotStopTheWalk) {
  doEvents = [] { throw std::runtime_error("event loop gone"); };
  ModuleOn(3, 300);
  StartDetection();
  RunToEnd();
  EXPECT_EQ(foundPort, 3);
  EXPECT_EQ(lines.back(), "检测完成!");
}

}  // namespace
}  // namespace tq70::test
