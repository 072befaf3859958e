// The listener on the recording serial library with manual clocks: it hears, and it
// never writes a byte on any path (open, settings refused, reading, a port that fails,
// finishing, closing, a borrowed port); and its search for the line's settings.
#include <gtest/gtest.h>

#include <algorithm>

#include "module/listen/LineGuess.h"
#include "module/listen/Listener.h"
#include "serial/Global.h"
#include "tests/listen/ListenFrames.h"
#include "tests/support/RecordingSio.h"

namespace tq70::listen::test {
namespace {

using tq70::test::RecordingSio;

constexpr int kPort = 3;

struct ManualClocks {
  std::int64_t us = 5'000'000;
  ListenClocks Clocks() {
    return {[this] { return us; }, [this] { return 1'700'000'000'000'000 + us; }};
  }
};

// Nothing went out, and nothing that could make the port talk was asked for.
void ExpectSilent(const RecordingSio& sio, const std::string& path) {
  EXPECT_TRUE(sio.writes.empty()) << path;
  for (const std::string& call : sio.calls) {
    EXPECT_EQ(call.rfind("sio_write", 0), std::string::npos) << path;
    EXPECT_EQ(call.rfind("sio_DTR", 0), std::string::npos) << path;
    EXPECT_EQ(call.rfind("sio_RTS", 0), std::string::npos) << path;
    if (call.rfind("sio_flowctrl", 0) == 0) {
      EXPECT_EQ(call, "sio_flowctrl(3,0)") << path;
    }
  }
}

std::vector<Exchange> Exchanges(const std::vector<ListenEvent>& events) {
  std::vector<Exchange> out;
  for (const ListenEvent& e : events)
    if (const auto* x = std::get_if<Exchange>(&e)) out.push_back(*x);
  return out;
}

TEST(Listener, HearsAndNeverWritesOnAnyPath) {
  const Bytes request = WithCrc({1, 0x03, 0x00, 0x28, 0x00, 0x01});
  const Bytes reply = ReadReply(1, {253});
  ManualClocks clock;
  std::vector<ListenEvent> events;

  {  // a port that is not there
    RecordingSio sio;
    Listener listener(sio, clock.Clocks());
    EXPECT_NE(listener.Open(kPort, SerialLine{}), 0);
    ExpectSilent(sio, "open refused");
  }
  {  // settings the port refuses: closed again
    RecordingSio sio;
    sio.present = {kPort};
    sio.forced["sio_ioctl"] = -1;
    Listener listener(sio, clock.Clocks());
    EXPECT_NE(listener.Open(kPort, SerialLine{}), 0);
    EXPECT_FALSE(sio.IsOpen(kPort));
    ExpectSilent(sio, "settings refused");
  }
  {  // start, hear an exchange, change settings, stop
    RecordingSio sio;
    sio.present = {kPort};
    Listener listener(sio, clock.Clocks());
    ASSERT_EQ(listener.Open(kPort, SerialLine{}), 0);
    sio.Queue(kPort, request);
    EXPECT_TRUE(listener.Poll(events));
    clock.us += 30'000;
    sio.Queue(kPort, reply);
    EXPECT_TRUE(listener.Poll(events));
    const auto heard = Exchanges(events);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].outcome, Exchange::Outcome::Reply);
    EXPECT_DOUBLE_EQ(heard[0].ReplyMs(), 30.0);
    EXPECT_EQ(listener.Table().Rows().at(1).values.at(40).value.raw, 253);
    SerialLine other;
    other.rate = 19200;
    EXPECT_TRUE(listener.SetLine(other, events));
    EXPECT_FALSE(listener.Finish(events));
    listener.Close();
    EXPECT_FALSE(sio.IsOpen(kPort));
    ExpectSilent(sio, "start and stop");
  }
  {  // the port fails while a request waits
    RecordingSio sio;
    sio.present = {kPort};
    Listener listener(sio, clock.Clocks());
    ASSERT_EQ(listener.Open(kPort, SerialLine{}), 0);
    sio.Queue(kPort, request);
    EXPECT_TRUE(listener.Poll(events));
    sio.sio_close(kPort);
    EXPECT_FALSE(listener.Poll(events));
    EXPECT_TRUE(listener.Finish(events));
    listener.Close();
    ExpectSilent(sio, "port failed");
  }
  {  // a borrowed port is left open, and the listener goes out of scope without Close
    RecordingSio sio;
    sio.present = {kPort};
    ASSERT_EQ(sio.sio_open(kPort), 0);
    {
      Listener listener(sio, clock.Clocks());
      listener.Attach(kPort, SerialLine{});
      sio.Queue(kPort, Joined({request, reply}));
      EXPECT_TRUE(listener.Poll(events));
    }
    EXPECT_TRUE(sio.IsOpen(kPort));
    ExpectSilent(sio, "borrowed port");
  }
}

// A line at 19200 8E1 that only reads right at those settings; at any other rate or
// parity its bytes come spoiled.
class LineAt19200Even final : public ISioLibrary {
 public:
  bool due = false;
  int sio_open(int) override { return 0; }
  int sio_close(int) override { return 0; }
  int sio_ioctl(int, int baud, int mode) override {
    right_ = Global::CodeToBaud(baud) == 19200 && mode == SerialLine{19200, Parity::Even}.ModeWord();
    return 0;
  }
  int sio_flowctrl(int, int) override { return 0; }
  int sio_DTR(int, int) override { return -1; }
  int sio_RTS(int, int) override { return -1; }
  long sio_getbaud(int) override { return 19200; }
  int sio_GetWriteTimeouts(int, std::uint32_t&) override { return 0; }
  int sio_SetWriteTimeouts(int, std::uint32_t) override { return 0; }
  int sio_write(int, const std::uint8_t*, int) override {
    ++writes;
    return -1;
  }
  int sio_read(int, std::uint8_t* buf, int len) override {
    if (!due) return 0;
    due = false;
    Bytes bytes = Joined({WithCrc({2, 0x03, 0x00, 0x28, 0x00, 0x02}), ReadReply(2, {250, 251})});
    if (!right_)
      for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(b ^ 0x5A);
    const int n = std::min(len, static_cast<int>(bytes.size()));
    std::copy(bytes.begin(), bytes.begin() + n, buf);
    return n;
  }
  int sio_probe(int) override { return 0; }
  int LastOpenError(int) const override { return 0; }
  int writes = 0;

 private:
  bool right_ = false;
};

TEST(LineGuess, FindsTheRateAndParityAtWhichFramesPassTheirCrc) {
  LineAt19200Even sio;
  ManualClocks clock;
  Listener listener(sio, clock.Clocks());
  const auto candidates = GuessCandidates(SerialLine{});
  ASSERT_EQ(candidates.size(), 24u);  // eight rates, each with even, odd and no parity
  EXPECT_EQ(candidates.front(), (SerialLine{9600, Parity::Even}));
  LineGuess guess(candidates);
  guess.Begin(clock.us);
  ASSERT_EQ(listener.Open(kPort, *guess.Current()), 0);
  for (int step = 0; step < 10000 && !guess.Over(); ++step) {
    sio.due = step % 10 == 0;  // an exchange every 100 ms
    std::vector<ListenEvent> heard;
    const std::uint64_t before = listener.BytesRead();
    ASSERT_TRUE(listener.Poll(heard));
    clock.us += 10'000;
    guess.Count(heard, listener.BytesRead() - before);
    if (guess.Advance(clock.us) && guess.Current()) {
      std::vector<ListenEvent> flushed;
      ASSERT_TRUE(listener.SetLine(*guess.Current(), flushed));
    }
  }
  ASSERT_TRUE(guess.Over());
  ASSERT_TRUE(guess.Found());
  EXPECT_EQ(guess.Found()->rate, 19200);
  EXPECT_EQ(guess.Found()->parity, Parity::Even);
  EXPECT_EQ(sio.writes, 0);
  // 9600 was given up on at each parity once it heard only spoiled bytes, without its whole time.
  EXPECT_LT(clock.us - 5'000'000, 3 * LineGuess::kTryMs * 1000LL);
}

}  // namespace
}  // namespace tq70::listen::test
