// The engine without a window: a request goes out framed and logged, its reply comes back
// as field values and a monitor line, and the engine stands aside while detecting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <span>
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
  // Puts bytes on the line `afterMs` from now.
  void Deliver(const ByteArray& bytes, int afterMs) {
    ManualTimer& t = clock.NewTimer(afterMs);
    deliveries.push_back(t.Tick.Connect([this, &t, bytes] {
      t.Stop();
      sio.Queue(kPort, bytes);
    }));
    t.Start();
  }
  // A module that answers every request `delayMs` after it went out, with `answer(request)`.
  void ModuleAnswers(std::function<ByteArray(const ByteArray&)> answer, int delayMs) {
    sio.onWrite = [this, answer, delayMs](int, const ByteArray& request) { Deliver(answer(request), delayMs); };
  }
  int Lines(const QString& start) const {
    return static_cast<int>(std::count_if(monitor.begin(), monitor.end(), [&](const QString& l) { return l.startsWith(start); }));
  }
  std::vector<ScopedConnection> deliveries;
};

ByteArray Frame(const std::string& hex) { return Module1::MakeFrame(hex); }
// A read of `count` registers from `first`, at station 1 unless told.
Module1::Request ReadOf(std::uint16_t first, std::uint16_t count, std::uint8_t station = 1) {
  return {station, Module1::kReadHoldingRegisters, first, count, {}};
}
ByteArray Part(const ByteArray& bytes, std::size_t from, std::size_t to) {
  return ByteArray(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                   bytes.begin() + static_cast<std::ptrdiff_t>(std::min(to, bytes.size())));
}

TEST_F(RequestEngineTest, ARequestGoesOutAndItsReplyComesBackAsValuesAndLines) {
  Open();
  engine.Send(code::kAllTemps, ReadOf(0x0028, 8));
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
  engine.Send(code::TypeRead(1), ReadOf(0x0258, 1));
  Reply("01 03 02 01 03");  // 259: beyond any list; the window keeps its selection
  EXPECT_EQ(positions, (std::map<std::string, int>{{"Array_type_CH1", 259}}));
}

TEST_F(RequestEngineTest, WithThePortClosedNothingIsSentAndTheOperatorIsTold) {
  engine.Start();
  engine.Send(code::kTempRead[0], ReadOf(0x0028, 1));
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

// After a detection the engine stays aside, a profile job's lend included, until a
// request goes out.
TEST_F(RequestEngineTest, EveryStepLeavesTheEngineInOneNamedState) {
  Open();
  struct Step {
    const char* name;
    std::function<void()> act;
    EngineState after;
  };
  const Step steps[] = {
      {"opened", [] {}, EngineState::Idle},
      {"request out", [&] { engine.Send(code::kTempRead[0], ReadOf(0x0028, 1)); }, EngineState::Awaiting},
      {"answered", [&] { Reply("01 03 02 00 FD"); }, EngineState::Idle},
      {"lent", [&] { engine.Lend(); }, EngineState::Lent},
      {"taken back", [&] { engine.TakeBack(); }, EngineState::Idle},
      {"detecting", [&] { engine.StandAside(); }, EngineState::StandingAside},
      {"lent after the detection", [&] { engine.Lend(); }, EngineState::Lent},
      {"taken back after the detection", [&] { engine.TakeBack(); }, EngineState::StandingAside},
      {"a request after it", [&] { engine.Send(code::kTempRead[0], ReadOf(0x0028, 1)); }, EngineState::Awaiting},
      {"its window over", [&] { clock.Advance(5000); }, EngineState::Idle},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(engine.State(), s.after) << s.name;
    // The window sees -1 exactly while the engine stands aside (a lend keeps what it was).
    if (s.after != EngineState::Lent) {
      EXPECT_EQ(engine.RequestCode() == code::kDetecting, s.after == EngineState::StandingAside) << s.name;
    }
  }
}

TEST_F(RequestEngineTest, ARequestTextThatCannotBeFramedNeverReachesTheLine) {
  Open();
  EXPECT_THROW(engine.SendHexCommand("01 03 0G"), Module1::HexTextError);
  EXPECT_TRUE(sio.writes.empty());
}

TEST_F(RequestEngineTest, ALentPortSendsNothingOfTheEnginesAndComesBackAtItsOwnSettings) {
  EXPECT_FALSE(engine.Lend()) << "no port is open";
  Open();
  std::vector<RequestOutcome> outcomes;
  SendOptions tracked;
  tracked.done = [&](RequestOutcome o, std::span<const std::uint8_t>) { outcomes.push_back(o); };
  engine.Send(code::kAllTemps, ReadOf(0x0028, 8), tracked);  // on the line when the port is lent
  ASSERT_TRUE(engine.Lend());
  EXPECT_FALSE(engine.Lend()) << "lent once";
  EXPECT_FALSE(engine.PollTimer().IsRunning()) << "the borrower reads the port alone";
  engine.Send(code::kAllTemps, ReadOf(0x0028, 8), tracked);
  EXPECT_EQ(sio.writes.size(), 1u);
  EXPECT_EQ(outcomes, (std::vector<RequestOutcome>{RequestOutcome::Dropped, RequestOutcome::NotSent}));

  sio.sio_ioctl(kPort, 14, 0);  // the borrower moved the line to 19200
  engine.TakeBack();
  EXPECT_EQ(sio.baudCode[kPort], 12) << "back at 9600, as the port was opened";
  EXPECT_TRUE(engine.PollTimer().IsRunning());
  engine.Send(code::kAllTemps, ReadOf(0x0028, 8));
  EXPECT_EQ(sio.writes.size(), 2u);
}

// Through a device server on a slow network an answer may come in parts more than the
// silence apart: a take that begins the answer waits for the rest while the window runs.
TEST_F(RequestEngineTest, AnAnswerSplitByAPauseIsJoined) {
  Open();
  const ByteArray request = Frame("01 03 00 28 00 01");
  const ByteArray answer = Frame("01 03 02 00 FD");
  const ByteArray refusal = Frame("01 83 02");
  struct Case {
    const char* what;
    std::vector<std::pair<ByteArray, int>> parts;  // bytes and when they come
    const char* line;                              // the monitor's last line
    bool fills = true;
  } cases[] = {
      {"header, then the rest", {{Part(answer, 0, 3), 20}, {Part(answer, 3, 7), 520}}, "接收: \r\n01 03 02 00 FD 79 C5"},
      {"station byte alone", {{Part(answer, 0, 1), 20}, {Part(answer, 1, 7), 450}}, "接收: \r\n01 03 02 00 FD 79 C5"},
      {"the echo, then the answer", {{request, 5}, {answer, 600}}, "接收: \r\n01 03 02 00 FD 79 C5"},
      {"the echo in parts, then the answer",
       {{Part(request, 0, 4), 5}, {Part(request, 4, 8), 450}, {answer, 800}},
       "接收: \r\n01 03 02 00 FD 79 C5"},
      {"a refusal in two",
       {{Part(refusal, 0, 2), 20}, {Part(refusal, 2, 5), 600}},
       "模块拒绝了请求: 功能码 03, 异常码 02 非法数据地址",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    texts.clear();
    monitor.clear();
    engine.Send(code::kTempRead[0], ReadOf(0x0028, 1));
    for (const auto& [bytes, at] : c.parts) Deliver(bytes, at);
    clock.Advance(1450);  // within the reply window (about 1.5 s at 9600)
    EXPECT_EQ(Lines("收到无效数据"), 0);
    ASSERT_FALSE(monitor.empty());
    EXPECT_EQ(monitor.back(), QString::fromUtf8(c.line));
    EXPECT_EQ(texts.count("CH1"), c.fills ? 1u : 0u);
    EXPECT_FALSE(engine.Awaiting());
  }
}

// A line that never falls quiet for the silence (a byte every 40 ms, a flood) cannot keep
// a request on the line: at the window's end it is unanswered, the bytes are shown as not
// valid, and what waited goes out.
TEST_F(RequestEngineTest, TheReplyWindowIsAHardLimitOnABusyLine) {
  Open();
  struct Case {
    const char* what;
    int everyMs;
    std::size_t bytes;
  } cases[] = {{"a byte every 40 ms", 40, 1}, {"a flood", 10, 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    monitor.clear();
    sio.writes.clear();
    ManualTimer& line = clock.NewTimer(c.everyMs);
    ScopedConnection talk = line.Tick.Connect([&] { sio.Queue(kPort, ByteArray(c.bytes, 0x55)); });
    line.Start();
    std::vector<RequestOutcome> outcomes;
    SendOptions tracked;
    tracked.done = [&](RequestOutcome o, std::span<const std::uint8_t>) { outcomes.push_back(o); };
    engine.Send(code::kTempRead[0], ReadOf(0x0028, 1), tracked);
    engine.Send(code::kStationAddr, ReadOf(0x001E, 1));
    clock.Advance(1600);
    EXPECT_EQ(outcomes, std::vector<RequestOutcome>{RequestOutcome::Missed});
    EXPECT_EQ(Lines("收到无效数据: 55 55"), 1);
    clock.Advance(RequestEngine::kTurnaroundMs + 100);  // the late answer's turnaround
    ASSERT_EQ(sio.writes.size(), 2u) << "the waiting request went out";
    EXPECT_EQ(Module1::GetHEXString(sio.writes[1]).substr(0, 17), "01 03 00 1E 00 01");
    clock.Advance(3000);
    EXPECT_FALSE(engine.Awaiting());
    line.Stop();
    clock.Advance(1000);
  }
}

// A module that answers after the reply window: its answer fills nothing, neither its own
// field nor the field of the request that went out next, whether it came before that
// request or was still in hand when it went out.
TEST_F(RequestEngineTest, ALateAnswerFillsNoLaterRequest) {
  Open();
  for (const int lateMs : {1700, 2480}) {
    SCOPED_TRACE(lateMs);
    texts.clear();
    monitor.clear();
    sio.writes.clear();
    ModuleAnswers([](const ByteArray& request) {
      return request[3] == 0x28 ? Frame("01 03 02 00 D2") : Frame("01 03 02 00 01");
    }, lateMs);
    engine.Send(code::kTempRead[0], ReadOf(0x0028, 1));
    clock.Advance(600);
    engine.Send(code::kStationAddr, ReadOf(0x001E, 1));  // pressed while CH1 awaits its reply
    clock.Advance(8000);
    EXPECT_EQ(texts.count("fhGPRSaddr"), 0u) << "CH1's late answer is not the station";
    EXPECT_EQ(texts.count("CH1"), 0u);
    EXPECT_EQ(Lines("收到无效数据: 01 03 02 00 D2"), 1);
    EXPECT_EQ(sio.writes.size(), 2u);
  }
}

// A two-wire adapter echoes the request; for a one-register read of a type register at
// these stations the echo's first seven bytes form a sound reply. It is no answer.
TEST_F(RequestEngineTest, AnAdaptersEchoIsNotTheAnswer) {
  Open();
  for (const int station : {33, 97, 161, 225}) {
    for (const int channel : {5, 6, 7, 8}) {  // type registers 0x025C..0x025F
      for (const bool moduleAnswers : {true, false}) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%02X 03 02 %02X 00 01", station, 0x57 + channel);
        SCOPED_TRACE(std::string(hex) + (moduleAnswers ? "" : ", the module silent"));
        positions.clear();
        monitor.clear();
        const ByteArray request = Frame(hex);
        std::snprintf(hex, sizeof hex, "%02X 03 02 00 06", station);
        const ByteArray answer = Frame(hex);
        sio.onWrite = [&](int, const ByteArray& sent) {
          sio.Queue(kPort, sent);
          if (moduleAnswers) Deliver(answer, 60);
        };
        engine.Send(code::TypeRead(channel), ReadOf(static_cast<std::uint16_t>(0x0257 + channel), 1, static_cast<std::uint8_t>(station)));
        clock.Advance(3000);
        const QString list = QString("Array_type_CH%1").arg(channel);
        if (moduleAnswers) {
          EXPECT_EQ(positions, (std::map<std::string, int>{{list.toStdString(), 6}}));
          EXPECT_EQ(monitor.back(), "接收: \r\n" + QString::fromStdString(Module1::GetHEXString(answer)));
        } else {
          EXPECT_TRUE(positions.empty());
          EXPECT_EQ(Lines("收到无效数据: " + QString::fromStdString(Module1::GetHEXString(request))), 1);
        }
      }
    }
  }
  sio.onWrite = nullptr;
}

// A request taken by its length (the bus window's) is answered at the first poll that
// holds its whole reply, echo and split takes included, without the settle time; one
// nobody answers ends after its wire time and the module's turnaround. The buttons'
// requests keep their timing.
TEST_F(RequestEngineTest, ARequestTakenByItsLengthEndsWhenItsReplyIsWholeOrItsShortWindowPassed) {
  Open();
  const ByteArray reply = Frame("05 03 02 00 05");
  struct Case {
    const char* what;
    std::vector<ByteArray> parts;  // delivered 20 ms apart
  };
  const ByteArray request = Frame("05 03 00 1E 00 01");
  const Case cases[] = {
      {"whole", {reply}},
      {"split", {Part(reply, 0, 3), Part(reply, 3, 99)}},
      {"after an echo", {request, reply}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<RequestOutcome> outcome;
    const auto sentAt = clock.Now();
    std::uint64_t endedAt = 0;
    SendOptions options;
    options.byLength = true;
    options.done = [&](RequestOutcome o, std::span<const std::uint8_t> r) {
      outcome = o;
      endedAt = clock.Now();
      EXPECT_EQ(ByteArray(r.begin(), r.end()), reply);
    };
    engine.Send(code::kWrite, ReadOf(0x001E, 1, 5), std::move(options));
    for (std::size_t i = 0; i < c.parts.size(); ++i) Deliver(c.parts[i], 10 + 20 * static_cast<int>(i));
    clock.Advance(2000);
    ASSERT_EQ(outcome, RequestOutcome::Answered);
    EXPECT_LE(endedAt - sentAt, 150u) << "taken at a poll, not after the silence and settle time";
  }
  EXPECT_EQ(Lines("收到无效数据"), 0);

  std::optional<RequestOutcome> outcome;
  std::uint64_t endedAt = 0;
  SendOptions options;
  options.byLength = true;
  options.done = [&](RequestOutcome o, std::span<const std::uint8_t>) {
    outcome = o;
    endedAt = clock.Now();
  };
  const auto sentAt = clock.Now();
  engine.Send(code::kWrite, ReadOf(0x001E, 1, 6), std::move(options));
  const int window = engine.LengthRuleWindowMs(Frame("06 03 00 1E 00 01"));
  EXPECT_LT(window, engine.ReplyWindowMs(Frame("06 03 00 1E 00 01")) / 4);
  clock.Advance(3000);
  ASSERT_EQ(outcome, RequestOutcome::Missed);
  EXPECT_LE(endedAt - sentAt, static_cast<std::uint64_t>(window + 10));
  // A button's read keeps its burst-and-settle timing.
  std::uint64_t buttonEnd = 0;
  SendOptions button;
  button.done = [&](RequestOutcome, std::span<const std::uint8_t>) { buttonEnd = clock.Now(); };
  const auto buttonSent = clock.Now();
  engine.Send(code::kWrite, ReadOf(0x001E, 1, 5), std::move(button));
  Deliver(reply, 10);
  clock.Advance(3000);
  EXPECT_GE(buttonEnd - buttonSent, static_cast<std::uint64_t>(RequestEngine::kSettleMs));
}

}  // namespace
}  // namespace tq70::test
