// The engine without a window: a request goes out framed and logged, its reply comes back
// as field values and a monitor line, and the engine stands aside while detecting.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/RequestCodes.h"
#include "console/RequestEngine.h"
#include "protocol/Module1.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingSio.h"

namespace tq70::test {
namespace {

constexpr int kPort = 3;

class RequestEngineTest : public ::testing::Test {
 protected:
  FakeClock clock;
  RecordingSio sio;
  RequestEngine engine{sio, clock, [this] { return clock.MakeTimer(); }};
  std::map<std::string, QString> texts;
  std::map<std::string, int> positions;
  std::vector<QString> monitor;
  int notOpen = 0;
  ScopedConnection decoded = engine.Decoded.Connect([this](const DecodedValue& v) {
    if (v.isListPosition) {
      positions[v.field] = v.position;
    } else {
      texts[v.field] = v.text;
    }
  });
  ScopedConnection lines = engine.Monitor.Connect([this](const QString& line) { monitor.push_back(line); });
  ScopedConnection closed = engine.PortNotOpen.Connect([this] { ++notOpen; });

  void Open() {
    sio.present.insert(kPort);
    engine.Start();
    ASSERT_EQ(engine.Comm()->OpenComm(kPort, 9600, kOneStopBit, kNoParity), kOpened);
  }
  void Reply(const std::string& hexWithoutCrc) {
    sio.Queue(kPort, Module1::MakeFrame(hexWithoutCrc));
    clock.Advance(700);
  }
};

TEST_F(RequestEngineTest, ARequestGoesOutAndItsReplyComesBackAsValuesAndLines) {
  Open();
  engine.Send(code::kAllTemps, "01 03 00 28 00 08");
  ASSERT_EQ(sio.writes.size(), 1u);
  EXPECT_EQ(Module1::GetHEXString(sio.writes[0]), "01 03 00 28 00 08 C4 04");
  Reply("01 03 10 00 FD FF FB 00 FA 03 E8 00 01 7F FF 80 00 F8 00");
  EXPECT_EQ(texts, (std::map<std::string, QString>{{"CH1", "25.3"},
                                                    {"CH2", "-0.5"},
                                                    {"CH3", "25"},
                                                    {"CH4", "100"},
                                                    {"CH5", "0.1"},
                                                    {"CH6", "3276.7"},
                                                    {"CH7", "-3276.8"},
                                                    {"CH8", "错误"}}));
  ASSERT_EQ(monitor.size(), 2u);
  EXPECT_EQ(monitor[0], "发送: \r\n01 03 00 28 00 08 C4 04");
  EXPECT_TRUE(monitor[1].startsWith("接收: \r\n01 03 10 00 FD")) << monitor[1].toStdString();
  EXPECT_EQ(engine.RequestCode(), code::kAllTemps);
}

TEST_F(RequestEngineTest, ListPositionsAreHandedOverForTheWindowToCheck) {
  Open();
  engine.Send(code::TypeRead(1), "01 03 02 58 00 01");
  Reply("01 03 02 01 03");  // 259: beyond any list; the window keeps its selection
  EXPECT_EQ(positions, (std::map<std::string, int>{{"Array_type_CH1", 259}}));
}

TEST_F(RequestEngineTest, WithThePortClosedNothingIsSentAndTheOperatorIsTold) {
  engine.Start();
  engine.Send(code::kTempRead[0], "01 03 00 28 00 01");
  EXPECT_EQ(notOpen, 1);
  EXPECT_TRUE(sio.writes.empty());
  EXPECT_TRUE(monitor.empty());
  EXPECT_EQ(engine.RequestCode(), code::kTempRead[0]);
}

TEST_F(RequestEngineTest, WhileStandingAsideTheBytesStayForTheDetector) {
  Open();
  engine.StandAside();
  sio.Queue(kPort, Module1::MakeFrame("01 03 02 00 FD"));
  clock.Advance(700);
  EXPECT_TRUE(texts.empty());
  EXPECT_TRUE(monitor.empty());
  EXPECT_EQ(engine.Comm()->DataLen(), 7);
}

TEST_F(RequestEngineTest, ARequestTextThatCannotBeFramedNeverReachesTheLine) {
  Open();
  QString fault;
  ScopedConnection c = engine.RequestFault.Connect([&](const QString& why) { fault = why; });
  engine.SendHexCommand("01 03 0G");
  EXPECT_FALSE(fault.isEmpty());
  EXPECT_TRUE(sio.writes.empty());
}

TEST_F(RequestEngineTest, ALentPortSendsNothingOfTheEnginesAndComesBackAtItsOwnSettings) {
  EXPECT_FALSE(engine.Lend()) << "no port is open";
  Open();
  std::vector<RequestOutcome> outcomes;
  SendOptions tracked;
  tracked.done = [&](RequestOutcome o, std::span<const std::uint8_t>) { outcomes.push_back(o); };
  engine.Send(code::kAllTemps, "01 03 00 28 00 08", tracked);  // on the line when the port is lent
  ASSERT_TRUE(engine.Lend());
  EXPECT_FALSE(engine.Lend()) << "lent once";
  EXPECT_FALSE(engine.PollTimer().IsRunning()) << "the borrower reads the port alone";
  engine.Send(code::kAllTemps, "01 03 00 28 00 08", tracked);
  EXPECT_EQ(sio.writes.size(), 1u);
  EXPECT_EQ(outcomes, (std::vector<RequestOutcome>{RequestOutcome::Dropped, RequestOutcome::NotSent}));

  sio.sio_ioctl(kPort, 14, 0);  // the borrower moved the line to 19200
  engine.TakeBack();
  EXPECT_EQ(sio.baudCode[kPort], 12) << "back at 9600, as the port was opened";
  EXPECT_TRUE(engine.PollTimer().IsRunning());
  engine.Send(code::kAllTemps, "01 03 00 28 00 08");
  EXPECT_EQ(sio.writes.size(), 2u);
}

}  // namespace
}  // namespace tq70::test
