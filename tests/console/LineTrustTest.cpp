// One request on the line at a time, replies matched to their request, values that
// would silently become something else asked about: the window on a fake line.
#include <QRegularExpression>
#include <functional>

#include "console/ProfileJobs.h"
#include "console/Texts.h"
#include "tests/console/ConsoleFixture.h"

namespace tq70::test {
namespace {

// The reply to the eight-register temperature read at 0x28, which the tests below expect to show
// as CH1 25.3 and CH8 错误.
const std::string kAllTemps = "01 03 10 00 FD FF FB 00 FA 03 E8 00 01 7F FF 80 00 F8 00";

// Every test starts with the port open and the target station box set to 1.
class LineTrustTest : public ConsoleTest {
 protected:
  void SetUp() override {
    LoadAndOpen();
    w->TextBox("Slaveaddr")->setText("1");
  }
  // A module that answers every request after `delayMs` with the reply `answer` gives it.
  void ModuleAnswers(std::function<ByteArray(const ByteArray&)> answer, int delayMs) {
    // Each write gets its own manual timer: the reply is built at once but queued on port 3 only
    // when that timer ticks, so the clock decides when it reaches the console.
    sio.onWrite = [this, answer, delayMs](int, const ByteArray& request) {
      ManualTimer& delay = clock.NewTimer(delayMs);
      const ByteArray reply = answer(request);
      // The connection is kept in delayConns_ so it outlives this lambda; stopping the timer
      // inside its own tick keeps it to one reply per request.
      delayConns_.push_back(delay.Tick.Connect([this, &delay, reply] {
        delay.Stop();
        sio.Queue(3, reply);
      }));
      delay.Start();
    };
  }
  // Picks the reply by byte 3 of the request (low byte of the start register) and byte 5 (low byte
  // of the count): 0x28 with count 8 gets all temperatures, 0x28 otherwise gets one register, 0x1E
  // gets the value 1, and anything else gets an empty reply.
  static ByteArray ReplyTo(const ByteArray& request) {
    if (request[3] == 0x28 && request[5] == 8) return Module1::MakeFrame(kAllTemps);
    if (request[3] == 0x28) return Module1::MakeFrame("01 03 02 00 FD");
    if (request[3] == 0x1E) return Module1::MakeFrame("01 03 02 00 01");
    return {};
  }
  QStringList MonitorLines() const { return w->MonitorText().split("\r\n"); }
  // The prefix is escaped so it is matched literally at the start of each CRLF-separated monitor
  // line.
  int Lines(const QString& start) const {
    return static_cast<int>(MonitorLines().filter(QRegularExpression("^" + QRegularExpression::escape(start))).size());
  }

 private:
  std::vector<ScopedConnection> delayConns_;
};

TEST_F(LineTrustTest, ADoubleClickedReadIsAnsweredTwiceInOrder) {
  ModuleAnswers(ReplyTo, 20);
  w->Click("Command12");
  clock.Advance(30);
  w->Click("Command12");
  ASSERT_EQ(sio.writes.size(), 1u) << "the second waits for the first reply";
  clock.Advance(3000);
  ASSERT_EQ(sio.writes.size(), 2u);
  const QString request = QString::fromStdString(Module1::GetHEXString(Module1::MakeFrame("01 03 00 28 00 08")));
  const QString reply = QString::fromStdString(Module1::GetHEXString(Module1::MakeFrame(kAllTemps)));
  // One exchange as the monitor prints it; ending with it twice means both clicks were sent and
  // answered, and in click order.
  const QString exchange = "发送: \r\n" + request + "\r\n接收: \r\n" + reply + "\r\n";
  EXPECT_TRUE(w->MonitorText().endsWith(exchange + exchange)) << w->MonitorText().toStdString();
  EXPECT_EQ(Text("CH1"), "25.3");
  EXPECT_EQ(Text("CH8"), "错误");
}

// At 900 ms the reply comes after the station read is pressed, so that read must wait in the queue
// and the CH1 reply must not land in the station box.
TEST_F(LineTrustTest, ASlowModulesReplyLandsInItsOwnField) {
  ModuleAnswers(ReplyTo, 900);
  w->Click("Command8");  // CH1
  clock.Advance(600);
  w->Click("Command20");  // the station, pressed before CH1's reply came
  EXPECT_EQ(Text("fhGPRSaddr"), " ");
  clock.Advance(4000);
  EXPECT_EQ(Text("CH1"), "25.3");
  EXPECT_EQ(Text("fhGPRSaddr"), "1");
  EXPECT_EQ(Lines("收到无效数据"), 0);
}

// A module answering after the reply window: CH1's late answer fills neither CH1 nor the
// station box of the read pressed meanwhile.
TEST_F(LineTrustTest, ALateReplyFillsNeitherItsFieldNorTheNext) {
  // At 1800 ms the reply outlasts the reply window: CH1 stays blank, and the late frame is logged
  // once as invalid data rather than being taken for the station read.
  ModuleAnswers(ReplyTo, 1800);
  w->Click("Command8");  // CH1
  clock.Advance(600);
  w->Click("Command20");  // the station
  clock.Advance(8000);
  EXPECT_EQ(Text("CH1"), " ");
  EXPECT_EQ(Text("fhGPRSaddr"), " ");
  EXPECT_EQ(Lines("收到无效数据: 01 03 02 00 FD"), 1);
}

TEST_F(LineTrustTest, ReadingEveryHalfSecondLosesNoReply) {
  ModuleAnswers(ReplyTo, 20);
  // 120 clicks 500 ms apart; at most one request may wait, and the count of replies must equal the
  // count of requests.
  for (int period = 0; period < 120; ++period) {
    w->Click("Command12");
    EXPECT_LE(w->Engine().Waiting(), 1u);
    clock.Advance(500);
  }
  clock.Advance(3000);
  EXPECT_GE(Lines("发送: "), 100);
  EXPECT_EQ(Lines("接收: "), Lines("发送: ")) << "every request sent was answered and decoded";
  EXPECT_EQ(Lines("收到无效数据"), 0);
  EXPECT_EQ(Text("CH1"), "25.3");
}

// A stray 0x00 ahead of the frame must not make the console drop the whole reply.
TEST_F(LineTrustTest, ANoiseByteBeforeTheReplyDoesNotLoseIt) {
  ModuleAnswers([](const ByteArray& r) {
    ByteArray bytes{0x00};
    const ByteArray reply = ReplyTo(r);
    bytes.insert(bytes.end(), reply.begin(), reply.end());
    return bytes;
  }, 20);
  w->Click("Command12");
  clock.Advance(1000);
  EXPECT_EQ(Text("CH1"), "25.3");
}

TEST_F(LineTrustTest, AnEchoingAdapterWithASilentModuleFillsNothing) {
  // The adapter sends the request straight back, so the only frame received is the console's own
  // request, which must not be decoded as a reply.
  sio.onWrite = [this](int port, const ByteArray& request) { sio.Queue(port, request); };
  w->Click("Command12");
  clock.Advance(3000);
  for (int ch = 1; ch <= 8; ++ch) EXPECT_EQ(Text("CH" + std::to_string(ch)), " ") << ch;
  EXPECT_EQ(Lines("收到无效数据: 01 03 00 28 00 08"), 1);
}

TEST_F(LineTrustTest, AFrameThatCouldNotBeWrittenIsNotShownAsSent) {
  // Forcing sio_write to return -1 makes the write fail; nothing may then be logged as sent or
  // left awaiting a reply.
  sio.forced["sio_write"] = -1;
  w->Click("Command8");
  EXPECT_EQ(Lines("发送: "), 0);
  EXPECT_EQ(Lines("发送失败: "), 1);
  EXPECT_FALSE(w->Engine().Awaiting());
}

// A target station the module would not read as typed: asked first, No by default.
TEST_F(LineTrustTest, AStationOutsideTheRangeIsAskedAbout) {
  // For each typed station: whether the console asks, the text the question must contain, and the
  // first byte that goes out, e.g. 300 wraps to 300 − 256 = 44, which is 0x2C.
  struct {
    const char* typed;
    bool asks;
    const char* becomes;
    const char* prefix;
  } cases[] = {
      {"0", false, "", "00"},          {"247", false, "", "F7"},
      {"256", true, "256 → 0, 所有模块", "00"}, {"248", true, "248 → 248", "F8"},
      {"-1", true, "-1 → 255", "FF"},  {"300", true, "300 → 44", "2C"},
  };
  // Each case is answered No, then Yes; CH1 is set to "x" first so a refusal can be told apart
  // from a sent read, which blanks the box.
  for (bool yes : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.typed) + (yes ? " yes" : " no"));
      messages.answer = yes;
      messages.asked.clear();
      sio.writes.clear();
      w->TextBox("CH1")->setText("x");
      w->TextBox("Slaveaddr")->setText(c.typed);
      w->Click("Command8");
      ASSERT_EQ(messages.asked.size(), c.asks ? 1u : 0u);
      if (c.asks) {
        EXPECT_TRUE(messages.asked[0].contains(QString::fromUtf8(c.becomes))) << messages.asked[0].toStdString();
      }
      const bool sent = !c.asks || yes;
      ASSERT_EQ(sio.writes.size(), sent ? 1u : 0u);
      if (sent) {
        EXPECT_EQ(LastSentHex().substr(0, 2), c.prefix);
      }
      EXPECT_EQ(Text("CH1"), sent ? " " : "x") << "a refusal changes nothing";
      NoReply();
    }
  }
}

// The new address is written with function 06 to register 0x1E; 300 goes out as the full word 01
// 2C, while -12.85 goes out as 00 F3, which is 243.
TEST_F(LineTrustTest, ANewStationAddressOutsideOneTo247IsAskedAbout) {
  struct {
    const char* typed;
    bool asks;
    const char* becomes;
    const char* sent;
  } cases[] = {
      {"1", false, "", "01 06 00 1E 00 01"},        {"247", false, "", "01 06 00 1E 00 F7"},
      {"-12.85", true, "-12.85 → 243", "01 06 00 1E 00 F3"}, {"300", true, "300 → 300", "01 06 00 1E 01 2C"},
      {"0", true, "0 → 0", "01 06 00 1E 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    messages.answer = false;
    messages.asked.clear();
    sio.writes.clear();
    w->TextBox("fhGPRSaddr")->setText(c.typed);
    w->Click("Command21");
    ASSERT_EQ(messages.asked.size(), c.asks ? 1u : 0u);
    if (!c.asks) {
      EXPECT_EQ(LastSentHex().substr(0, 17), c.sent);
      NoReply();
      continue;
    }
    EXPECT_TRUE(messages.asked[0].contains(QString::fromUtf8(c.becomes))) << messages.asked[0].toStdString();
    EXPECT_TRUE(sio.writes.empty());
    messages.answer = true;  // Yes sends exactly what the console has always sent
    w->Click("Command21");
    EXPECT_EQ(LastSentHex().substr(0, 17), c.sent);
    NoReply();
  }
}

// The first read goes out and the station read waits behind it; closing must drop both, so no
// second write ever appears.
TEST_F(LineTrustTest, ClosingThePortDropsWhatWaited) {
  w->Click("Command12");
  w->Click("Command20");
  ASSERT_EQ(w->Engine().Waiting(), 1u);
  w->Click("cmdClosePort");
  EXPECT_FALSE(w->Engine().Awaiting());
  EXPECT_EQ(w->Engine().Waiting(), 0u);
  clock.Advance(3000);
  EXPECT_EQ(sio.writes.size(), 1u);
}

// Detection is started with the port closed; opening meanwhile must leave the open and close
// buttons matching the port's real state, before and after detection ends.
TEST_F(LineTrustTest, OpeningWhileDetectingLeavesThePanelTrue) {
  w->Click("cmdClosePort");
  w->Click("Command1");
  ASSERT_NE(w->oAC(), nullptr);
  w->Click("cmdOpenPort");
  EXPECT_EQ(w->Control("cmdOpenPort")->isEnabled(), !w->oComm()->PortOpen());
  EXPECT_EQ(w->Control("cmdClosePort")->isEnabled(), w->oComm()->PortOpen());
  clock.Advance(600000);  // the detection walks every port and ends
  ASSERT_EQ(w->oAC(), nullptr);
  EXPECT_FALSE(w->oComm()->PortOpen());
  EXPECT_TRUE(w->Control("cmdOpenPort")->isEnabled());
  EXPECT_FALSE(w->Control("cmdClosePort")->isEnabled());
}

// Saving and applying a profile while detection holds the ports must show the refusal, write
// nothing and leave the engine not lent.
TEST_F(LineTrustTest, AProfileJobDoesNotStartWhileADetectionHoldsThePorts) {
  w->Click("cmdClosePort");
  w->Click("Command1");
  ASSERT_NE(w->oAC(), nullptr);
  const std::size_t written = sio.writes.size();
  w->Profiles().Save();
  w->Profiles().Apply();
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[0].text, texts::kProfileWhileDetecting);
  EXPECT_EQ(sio.writes.size(), written) << "only the detector writes";
  EXPECT_FALSE(w->Engine().Lent());
}

}  // namespace
}  // namespace tq70::test
