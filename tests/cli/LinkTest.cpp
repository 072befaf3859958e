// The link's length rule against a scripted serial library and a manual clock: a reply
// ends a transaction the moment it is complete, whatever pieces it comes in; what is not
// a complete valid reply is a time-out; leftovers never reach the next request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "module/Link.h"
#include "module/Module.h"
#include "protocol/Module1.h"
#include "serial/cComm.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingSio.h"

namespace tq70::test {
namespace {

using module::Exchange;
using module::FrameDirection;

ByteArray Frame(const std::string& hex) { return Module1::MakeFrame(hex); }
ByteArray Bytes(const std::string& hex) { return Module1::GetByteArrForHexString(hex, " "); }

class LinkTest : public ::testing::Test {
 protected:
  static constexpr int kPort = 3;
  RecordingSio sio;
  FakeClock clock;
  // Pieces of the reply to each request, fed one per pause (a pause is one millisecond).
  std::vector<std::vector<ByteArray>> script;
  std::deque<ByteArray> pending;
  std::uint64_t firstWriteAt = 0;
  std::uint64_t doneAt = 0;
  module::Link link{sio, clock, [this](int ms) {
                      clock.Advance(static_cast<std::uint64_t>(ms));
                      if (!pending.empty()) {
                        sio.Queue(kPort, pending.front());
                        pending.pop_front();
                      }
                    }};
  std::vector<std::pair<FrameDirection, std::string>> seen;

  void SetUp() override {
    sio.present.insert(kPort);
    ASSERT_EQ(link.Open(kPort, {}), 0);
    sio.onWrite = [this](int, const ByteArray&) {
      if (firstWriteAt == 0) firstWriteAt = clock.Now();
      if (script.empty()) return;
      pending.assign(script.front().begin(), script.front().end());
      script.erase(script.begin());
    };
    link.SetObserver([this](FrameDirection d, const ByteArray& b) { seen.emplace_back(d, Module1::GetHEXString(b)); });
  }

  Exchange Transact(const ByteArray& request, int timeoutMs = 100, int retries = 0) {
    Exchange x = link.Transact(request, timeoutMs, retries);
    doneAt = clock.Now();
    return x;
  }
};

const ByteArray kReadAll = Frame("01 03 00 28 00 08");
const ByteArray kReadAllReply = Frame("01 03 10 00 FD 01 00 00 10 00 20 00 30 00 40 00 50 00 60");

TEST_F(LinkTest, OpensAtTheRateAndFramingAsked) {
  ASSERT_EQ(link.Open(kPort, {19200, Parity::Even, true}), 0);
  EXPECT_EQ(sio.baudCode[kPort], 13);        // 19200 in the serial library's table
  EXPECT_EQ(sio.mode[kPort], 3 | 4 | 24);    // 8 data bits, two stop bits, even parity
  sio.present.erase(5);
  sio.openErrno[5] = EBUSY;
  EXPECT_EQ(link.Open(5, {}), EBUSY);
  EXPECT_FALSE(link.IsOpen());
}

TEST_F(LinkTest, AReplyInPiecesEndsTheMomentItIsComplete) {
  // 21 bytes in three pieces: the transaction ends on the third piece, not at the time-out.
  script = {{ByteArray(kReadAllReply.begin(), kReadAllReply.begin() + 3),
             ByteArray(kReadAllReply.begin() + 3, kReadAllReply.begin() + 12),
             ByteArray(kReadAllReply.begin() + 12, kReadAllReply.end())}};
  const Exchange x = Transact(kReadAll, 1000);
  EXPECT_EQ(x.status, Exchange::Status::Reply);
  EXPECT_EQ(x.reply, kReadAllReply);
  EXPECT_LE(doneAt - firstWriteAt, 3U);
  EXPECT_EQ(sio.writes, std::vector<ByteArray>{kReadAll});
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0].second, "01 03 00 28 00 08 C4 04");  // the frame of the protocol examples
  EXPECT_EQ(seen[1].first, FrameDirection::Received);
}

TEST_F(LinkTest, BytesAfterAReplyAreDroppedBeforeTheNextRequest) {
  const ByteArray ch1 = Frame("01 03 00 28 00 01");
  const ByteArray ch1Reply = Frame("01 03 02 00 FD");
  ByteArray withTail = ch1Reply;
  withTail.insert(withTail.end(), {0x01, 0x03, 0x02});  // garbage that looks like a reply's start
  script = {{Bytes("5A"), withTail}, {}};
  EXPECT_EQ(Transact(ch1).reply, ch1Reply);
  // A stale answer still on the port (a late duplicate) must not answer the next request:
  // nothing new comes, so it is a time-out.
  sio.Queue(kPort, Frame("01 03 02 00 AA"));
  const Exchange x = Transact(ch1);
  EXPECT_EQ(x.status, Exchange::Status::NoReply);
}

// Several modules on one line. A station nobody answers at costs beginMs, not the whole
// time-out; a reply that has begun gets the whole time-out; and a request never follows
// the answer before it sooner than the 3.5-character silence that ends that answer.
TEST_F(LinkTest, OnABusSilenceEndsAnAttemptEarlyAndRequestsKeepTheFrameGap) {
  std::vector<std::uint64_t> writtenAt;
  sio.onWrite = [this, &writtenAt, inner = sio.onWrite](int port, const ByteArray& bytes) {
    writtenAt.push_back(clock.Now());
    inner(port, bytes);
  };
  script.clear();
  EXPECT_EQ(link.Transact(kReadAll, 1000, 0, 20).status, Exchange::Status::NoReply);
  EXPECT_LE(clock.Now() - writtenAt.back(), 22U) << "a silent station costs beginMs";

  std::vector<ByteArray> slow{ByteArray(kReadAllReply.begin(), kReadAllReply.begin() + 2)};
  slow.resize(40);  // then 39 ms of nothing
  slow.emplace_back(kReadAllReply.begin() + 2, kReadAllReply.end());
  script = {slow, {kReadAllReply}};
  EXPECT_EQ(link.Transact(kReadAll, 1000, 0, 20).status, Exchange::Status::Reply) << "begun in time, ended late";
  const std::uint64_t answered = clock.Now();
  EXPECT_EQ(link.Transact(kReadAll, 1000, 0, 20).status, Exchange::Status::Reply);
  EXPECT_GE(writtenAt.back() - answered, static_cast<std::uint64_t>(module::FrameGapMs({})));
}

TEST(WireTime, TheFrameGapIsThreeAndAHalfCharactersAndFixedAbove19200) {
  const struct {
    SerialLine line;
    int ms;
  } cases[] = {
      {{9600, Parity::None, false}, 4},   // 3.65 ms
      {{9600, Parity::Even, false}, 5},   // 4.01 ms
      {{19200, Parity::None, false}, 2},  // 1.82 ms
      {{115200, Parity::Even, false}, 2}, // 1.75 ms, whatever the rate
  };
  for (const auto& c : cases) EXPECT_EQ(module::FrameGapMs(c.line), c.ms) << c.line.rate;
}

TEST_F(LinkTest, AShortReplyIsATimeOutAndIsSentAgain) {
  script = {{ByteArray(kReadAllReply.begin(), kReadAllReply.end() - 1)}, {kReadAllReply}};
  const Exchange first = Transact(kReadAll, 50, 0);
  EXPECT_EQ(first.status, Exchange::Status::NoReply);
  EXPECT_GE(doneAt - firstWriteAt, 50U);
  EXPECT_EQ(seen.back().first, FrameDirection::Incomplete);

  script = {{ByteArray(kReadAllReply.begin(), kReadAllReply.end() - 1)}, {kReadAllReply}};
  sio.writes.clear();
  const Exchange retried = Transact(kReadAll, 50, 2);
  EXPECT_EQ(retried.status, Exchange::Status::Reply);
  EXPECT_EQ(retried.attempts, 2);
  EXPECT_EQ(sio.writes.size(), 2U);
}

TEST_F(LinkTest, ExceptionsAndOtherStationsByTheRule) {
  const ByteArray write = Frame("01 06 00 1E 00 F8");
  script = {{Frame("02 06 00 1E 00 F8"), Frame("01 86 03")}};  // another station's echo, then ours refusing
  const Exchange x = Transact(write);
  EXPECT_EQ(x.status, Exchange::Status::Exception);
  EXPECT_EQ(x.exceptionCode, 3);

  module::ModuleClient client(link, 1, {100, 0});
  script = {{Frame("01 86 03")}};
  try {
    client.Transact(write, {module::Subject::Act::Write, Module1::Req::StationWrite, 0});
    FAIL() << "an exception reply must throw";
  } catch (const module::ModuleError& e) {
    EXPECT_EQ(e.kind(), module::ModuleError::Kind::Refused);
    EXPECT_STREQ(e.what(), "the module refused the write of the station address: illegal data value (exception 3)");
    // The window's words, in the form of its own refusal line.
    EXPECT_EQ(e.Describe(module::Language::Chinese), "模块拒绝了写入站地址: 异常码 03 非法数据值");
  }
}

TEST_F(LinkTest, AFrameTheRuleCannotFollowIsNeverSent) {
  EXPECT_EQ(Transact(Bytes("01 03 00 28 00 08 00 00")).status, Exchange::Status::BadRequest);
  EXPECT_TRUE(sio.writes.empty());
}

// A stop asked while the link waits (Ctrl+C) ends the wait at its next look, here in a
// retry's wait for the first attempt's late answer, and closing then waits for nothing.
TEST_F(LinkTest, AStopEndsTheWaitAtOnceAndClosingWaitsForNothing) {
  const std::uint64_t start = clock.Now();
  link.SetStopCheck([&] { return clock.Now() >= start + 150; });  // attempt 100 ms, late wait to 200
  EXPECT_THROW(link.Transact(kReadAll, 100, 5), module::Link::Stopped);
  EXPECT_LE(clock.Now() - start, 152U);
  EXPECT_EQ(sio.writes.size(), 1U);
  const std::uint64_t closing = clock.Now();
  link.Close();
  EXPECT_EQ(clock.Now(), closing);
  EXPECT_FALSE(link.IsOpen());
}

// A two-wire adapter's echo of a one-register read of a type register at these stations
// holds a sound one-register reply in its first seven bytes: the module's answer behind
// it is the answer (a read-back through such an adapter reads the module).
TEST_F(LinkTest, AnAdaptersEchoIsNotTheAnswer) {
  for (const int station : {33, 97, 161, 225}) {
    for (const int reg : {0x5C, 0x5D, 0x5E, 0x5F}) {
      char hex[32];
      std::snprintf(hex, sizeof hex, "%02X 03 02 %02X 00 01", station, reg);
      SCOPED_TRACE(hex);
      const ByteArray request = Frame(hex);
      std::snprintf(hex, sizeof hex, "%02X 03 02 00 06", station);
      const ByteArray answer = Frame(hex);
      script = {{request, answer}};
      const Exchange x = Transact(request, 100);
      EXPECT_EQ(x.status, Exchange::Status::Reply);
      EXPECT_EQ(x.reply, answer);
    }
  }
}

// A line that never runs dry: each read hands out a full chunk and takes a millisecond. It
// stops after `reads` reads, so that a link that never looks at the clock still ends.
class FloodingSio final : public ISioLibrary {
 public:
  FloodingSio(FakeClock& clock, int reads) : clock_(clock), left_(reads) {}
  int sio_open(int) override { return 0; }
  int sio_close(int) override { return 0; }
  int sio_ioctl(int, int, int) override { return 0; }
  int sio_flowctrl(int, int) override { return 0; }
  int sio_DTR(int, int) override { return 0; }
  int sio_RTS(int, int) override { return 0; }
  long sio_getbaud(int) override { return 9600; }
  int sio_GetWriteTimeouts(int, std::uint32_t& ms) override {
    ms = 500;
    return 0;
  }
  int sio_SetWriteTimeouts(int, std::uint32_t) override { return 0; }
  int sio_write(int, const std::uint8_t*, int len) override {
    flooding = true;  // the flood starts with the request
    return len;
  }
  int sio_read(int, std::uint8_t* buf, int len) override {
    if (!flooding || left_ == 0) return 0;
    --left_;
    clock_.Advance(1);
    std::fill_n(buf, len, std::uint8_t{0x55});
    return len;
  }
  int sio_probe(int) override { return 0; }
  int LastOpenError(int) const override { return 0; }

 private:
  FakeClock& clock_;
  int left_;
  bool flooding = false;
};

// A flooding server: the transaction ends at its time-out and keeps no more than the
// longest reply and a receive buffer's worth.
TEST(LinkFlood, ATransactionEndsAtItsTimeOutWithBoundedMemory) {
  FakeClock clock;
  FloodingSio sio(clock, 10000);
  module::Link link(sio, clock, [&](int ms) { clock.Advance(static_cast<std::uint64_t>(ms)); });
  std::size_t largest = 0;
  link.SetObserver([&](FrameDirection, const ByteArray& b) { largest = std::max(largest, b.size()); });
  ASSERT_EQ(link.Open(1, {}), 0);
  const std::uint64_t start = clock.Now();
  const Exchange x = link.Transact(kReadAll, 100, 0);
  EXPECT_EQ(x.status, Exchange::Status::NoReply);
  EXPECT_LE(clock.Now() - start, 110U) << "the time-out holds";
  EXPECT_LE(largest, kReadAllReply.size() + tq70::cComm::kRecvBuffSize);
  link.Close();
  EXPECT_LE(clock.Now() - start, 400U) << "closing waits out one time-out more, the drain included";
}

// A module that answers every request `delayMs` after it went out: later than the time-out.
class LateAnswerTest : public ::testing::Test {
 protected:
  static constexpr int kPort = 3;
  RecordingSio sio;
  FakeClock clock;
  std::vector<std::pair<std::uint64_t, ByteArray>> due;  // answers and when they reach the line
  int delayMs = 150;
  module::Link link{sio, clock, [this](int ms) {
                      clock.Advance(static_cast<std::uint64_t>(ms));
                      for (auto it = due.begin(); it != due.end();) {
                        if (it->first > clock.Now()) {
                          ++it;
                          continue;
                        }
                        sio.Queue(kPort, it->second);
                        it = due.erase(it);
                      }
                    }};
  std::vector<std::string> notShown;  // what was shown as answering nothing

  static ByteArray AnswerTo(const ByteArray& request) {
    return request[2] == 0x01 ? kOffsets : kTypes;  // 0x01F4: offsets, 0x0258: types
  }
  void SetUp() override {
    sio.present.insert(kPort);
    ASSERT_EQ(link.Open(kPort, {}), 0);
    sio.onWrite = [this](int, const ByteArray& r) { due.emplace_back(clock.Now() + delayMs, AnswerTo(r)); };
    link.SetObserver([this](FrameDirection d, const ByteArray& b) {
      if (d == FrameDirection::Incomplete) notShown.push_back(Module1::GetHEXString(b));
    });
  }
  static inline const ByteArray kOffsets = Frame("01 03 10 00 05 00 0A 00 00 00 00 00 00 00 00 00 00 FF FB");
  static inline const ByteArray kTypes = Frame("01 03 10 00 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07");
};

const ByteArray kReadOffsets = Frame("01 03 01 F4 00 08");
const ByteArray kReadTypes = Frame("01 03 02 58 00 08");

// A retry answered by the late answer of the attempt before it leaves its own answer to
// come later, when the next request of the same shape is on the line. An answer later
// than its time-out answers nothing, the retry's included, and reaches no later request.
TEST_F(LateAnswerTest, ALateAnswerReachesNoLaterRequest) {
  EXPECT_EQ(link.Transact(kReadOffsets, 100, 1).status, Exchange::Status::NoReply);
  const Exchange types = link.Transact(kReadTypes, 300, 0);
  EXPECT_EQ(types.status, Exchange::Status::Reply);
  EXPECT_EQ(types.reply, kTypes);
  EXPECT_EQ(std::count(notShown.begin(), notShown.end(), Module1::GetHEXString(kOffsets)), 2);
}

// tq70ctl's next run: the late answer of the last run's unanswered request is waited out
// before the port is let go, so it never waits there for the next run's request.
TEST_F(LateAnswerTest, ALateAnswerIsWaitedOutBeforeThePortIsLetGo) {
  EXPECT_EQ(link.Transact(kReadOffsets, 100, 0).status, Exchange::Status::NoReply);
  link.Close();
  ASSERT_EQ(link.Open(kPort, {}), 0);
  const Exchange types = link.Transact(kReadTypes, 300, 0);
  EXPECT_EQ(types.reply, kTypes);
  EXPECT_EQ(notShown, std::vector<std::string>{Module1::GetHEXString(kOffsets)});
}

TEST(WireTime, BitsPerByteFollowTheFraming) {
  EXPECT_EQ((SerialLine{9600, Parity::None, false}.BitsPerByte()), 10);
  EXPECT_EQ((SerialLine{9600, Parity::Odd, false}.BitsPerByte()), 11);
  EXPECT_EQ((SerialLine{9600, Parity::None, true}.BitsPerByte()), 11);
  EXPECT_EQ((SerialLine{9600, Parity::None, false}.WireMs(96)), 100);
  EXPECT_EQ((SerialLine{9600, Parity::None, false}.WireMs(1)), 2);  // rounded up
}

}  // namespace
}  // namespace tq70::test
