// The request/response engine: frames out, replies settled, checked, decoded and logged.
#include "tests/console/ConsoleFixture.h"

namespace tq70::test {
namespace {

// Each case is a reply taken under one request code, with the fields that reply must fill. Every
// other field must keep the value set before it.
struct DecodeCase {
  const char* what;
  int code;
  const char* take;  // reply bytes without the CRC, which is appended
  std::map<std::string, QString> texts;
  std::map<std::string, int> lists;
  // When false, the take is logged as invalid data and fills nothing.
  bool answers = true;  // the take answers the request (else it is shown as not valid)
};

// The case is printed by its description, so a failing parameter is reported by name instead of as
// raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }

class DecodeTableTest : public ConsoleTest, public ::testing::WithParamInterface<DecodeCase> {};

// Code 0 passes the take itself as the write request, so that write's echo is its own answer.
TEST_P(DecodeTableTest, FillsExactlyTheFieldsOfItsCode) {
  const DecodeCase& c = GetParam();
  LoadAndOpen();
  // Known contents everywhere, so that a field written by mistake shows.
  for (int i = 1; i <= 8; ++i) {
    w->TextBox("CH" + std::to_string(i))->setText("x");
    w->TextBox("just" + std::to_string(i))->setText("x");
    // Entry 7, baud entry 11 and serial entries 0 serve as markers: any list the reply touches by
    // mistake leaves its marker.
    w->List("Array_type_CH" + std::to_string(i))->setCurrentIndex(7);
  }
  for (const char* box : {"NtcTemp", "fhGPRSaddr", "random_ID"}) w->TextBox(box)->setText("x");
  w->List("bt")->setCurrentIndex(11);
  w->List("usart_stop")->setCurrentIndex(0);
  w->List("usart_PS")->setCurrentIndex(0);

  Await(c.code, c.take);
  ReplyFramed(c.take);

  for (int i = 1; i <= 8; ++i) {
    for (const char* stem : {"CH", "just"}) {
      const std::string box = stem + std::to_string(i);
      // A box that is not in the case must still read "x".
      const QString want = c.texts.count(box) ? c.texts.at(box) : "x";
      EXPECT_EQ(Text(box), want) << box;
    }
    const std::string list = "Array_type_CH" + std::to_string(i);
    EXPECT_EQ(Pos(list), c.lists.count(list) ? c.lists.at(list) : 7) << list;
  }
  for (const char* box : {"NtcTemp", "fhGPRSaddr", "random_ID"}) {
    EXPECT_EQ(Text(box), c.texts.count(box) ? c.texts.at(box) : "x") << box;
  }
  EXPECT_EQ(Pos("bt"), c.lists.count("bt") ? c.lists.at("bt") : 11);
  EXPECT_EQ(Pos("usart_stop"), c.lists.count("usart_stop") ? c.lists.at("usart_stop") : 0);
  EXPECT_EQ(Pos("usart_PS"), c.lists.count("usart_PS") ? c.lists.at("usart_PS") : 0);
  // The code is set by the request only, so it is checked after the reply to confirm the reply
  // left it unchanged.
  EXPECT_EQ(w->Engine().RequestCode(), c.code) << "a reply never changes the code";
  // An answering take logs a "接收: " line and then its hex. Anything else logs a single line
  // starting "收到无效数据: ".
  if (c.answers) {
    EXPECT_TRUE(MonitorTail(2).startsWith("接收: |")) << MonitorTail(2).toStdString();
  } else {
    EXPECT_TRUE(MonitorTail(1).startsWith("收到无效数据: ")) << MonitorTail(1).toStdString();
  }
}

// The words are signed tenths: 00 FD is 25.3, FF FB is -0.5, 03 E8 is 100, 7F FF is 3276.7 and 80
// 00 is -3276.8. F8 00 is the fault marker and shows as 错误.
const std::string kEightTemps = "01 03 10 00 FD FF FB 00 FA 03 E8 00 01 7F FF 80 00 F8 00";

// The cases pin several edges. F8 01 decodes as -204.7, but F8 00 is a fault only for
// temperatures. Baud and the block type read use only the low byte. A single type read of 01 03
// falls outside its list. Values past a list, such as CH8's 00 09, leave the list unchanged.
INSTANTIATE_TEST_SUITE_P(
    Codes, DecodeTableTest,
    ::testing::Values(
        DecodeCase{"ch1", 2, "01 03 02 00 FD", {{"CH1", "25.3"}}, {}},
        DecodeCase{"ch1 fault", 2, "01 03 02 F8 00", {{"CH1", "错误"}}, {}},
        DecodeCase{"ch1 just above fault", 2, "01 03 02 F8 01", {{"CH1", "-204.7"}}, {}},
        DecodeCase{"ch1 -10", 2, "01 03 02 FF 9C", {{"CH1", "-10"}}, {}},
        DecodeCase{"ch4", 5, "01 03 02 03 E8", {{"CH4", "100"}}, {}},
        DecodeCase{"ch5", 11, "01 03 02 00 01", {{"CH5", "0.1"}}, {}},
        DecodeCase{"ch8", 14, "01 03 02 FF FB", {{"CH8", "-0.5"}}, {}},
        DecodeCase{"all temps",
                   6,
                   kEightTemps.c_str(),
                   {{"CH1", "25.3"},
                    {"CH2", "-0.5"},
                    {"CH3", "25"},
                    {"CH4", "100"},
                    {"CH5", "0.1"},
                    {"CH6", "3276.7"},
                    {"CH7", "-3276.8"},
                    {"CH8", "错误"}},
                   {}},
        DecodeCase{"module temp fault", 8, "01 03 02 F8 00", {{"NtcTemp", "错误"}}, {}},
        DecodeCase{"station address", 9, "01 03 02 01 2C", {{"fhGPRSaddr", "300"}}, {}},
        DecodeCase{"baud code", 10, "01 03 02 00 0B", {}, {{"bt", 11}}},
        DecodeCase{"baud 43000 shows 9600", 10, "01 03 02 00 08", {}, {{"bt", 5}}},
        DecodeCase{"baud code high byte ignored", 10, "01 03 02 01 03", {}, {{"bt", 3}}},
        DecodeCase{"baud code beyond the list", 10, "01 03 02 00 0C", {}, {}},
        DecodeCase{"identifier is unsigned", 15, "01 03 02 80 00", {{"random_ID", "32768"}}, {}},
        DecodeCase{"type ch1", 20, "01 03 02 00 03", {}, {{"Array_type_CH1", 3}}},
        DecodeCase{"type ch1 0x0103 is outside the list", 20, "01 03 02 01 03", {}, {}},
        DecodeCase{"type ch8", 27, "01 03 02 00 00", {}, {{"Array_type_CH8", 0}}},
        DecodeCase{"all types, low bytes only",
                   28,
                   "01 03 10 01 03 00 01 00 02 00 00 00 04 00 05 00 06 00 09",
                   {},
                   {{"Array_type_CH1", 3},
                    {"Array_type_CH2", 1},
                    {"Array_type_CH3", 2},
                    {"Array_type_CH4", 0},
                    {"Array_type_CH5", 4},
                    {"Array_type_CH6", 5},
                    {"Array_type_CH7", 6}}},
        DecodeCase{"offset has no fault marker", 31, "01 03 02 F8 00", {{"just1", "-204.8"}}, {}},
        DecodeCase{"offset ch8", 38, "01 03 02 FF 80", {{"just8", "-12.8"}}, {}},
        DecodeCase{"all offsets",
                   39,
                   "01 03 10 00 0A 00 00 00 00 00 00 00 00 00 00 00 00 FF FB",
                   {{"just1", "1"},
                    {"just2", "0"},
                    {"just3", "0"},
                    {"just4", "0"},
                    {"just5", "0"},
                    {"just6", "0"},
                    {"just7", "0"},
                    {"just8", "-0.5"}},
                   {}},
        DecodeCase{"stop bits", 50, "01 03 02 00 02", {}, {{"usart_stop", 2}}},
        DecodeCase{"parity", 51, "01 03 02 00 01", {}, {{"usart_PS", 1}}},
        DecodeCase{"parity beyond the list", 51, "01 03 02 00 03", {}, {}},
        DecodeCase{"a write reply is only logged", 0, "01 06 00 1E 01 2C", {}, {}},
        DecodeCase{"an unknown code has no steps", 7, "01 03 02 00 FD", {}, {}},
        DecodeCase{"another station answers nothing", 2, "07 03 02 00 FD", {}, {}, false},
        DecodeCase{"another function answers nothing", 2, "01 04 02 00 FD", {}, {}, false}),
    [](const ::testing::TestParamInfo<DecodeCase>& param) {
      // Test names may hold only letters, digits and underscores, so every other character of the
      // description becomes '_'.
      std::string n;
      for (char ch : std::string(param.param.what)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

// A take is decoded only when it holds the reply its request asks for; whatever else
// arrived is shown as received but not valid, and fills no field.
TEST_F(ConsoleTest, TakesThatAnswerNothingFillNothingAndAreShownOnOneLine) {
  // Each take below fails a different check: too short, wrong byte count for eight registers, a
  // bad CRC, the wrong station, the request echoed back, or a valid frame of 255 bytes whose count
  // 0xFA is not the 0x10 asked for.
  LoadAndOpen();
  struct {
    const char* what;
    int code;
    ByteArray take;
  } cases[] = {
      {"one register where eight were asked", 6, Module1::GetByteArrForHexString("01 03 02 00 FD 79 C5", " ")},
      {"two bytes", 2, {0x01, 0x03}},
      {"bad CRC", 2, Module1::GetByteArrForHexString("01 03 02 00 FD 79 C6", " ")},
      {"one byte", 2, {0xFD}},
      {"station 7 to station 1", 6,
       Module1::MakeFrame("07 03 10 00 FD 01 00 00 10 00 20 00 30 00 40 00 50 00 60")},
      {"our own request echoed", 6, Module1::MakeFrame("01 03 00 28 00 08")},
      {"255 bytes with count FA", 6, [] {
         std::string hex = "01 03 FA";
         for (int i = 0; i < 250; ++i) hex += " 10";
         return Module1::MakeFrame(hex);
       }()},
  };
  for (const auto& c : cases) {
    for (int i = 1; i <= 8; ++i) w->TextBox("CH" + std::to_string(i))->setText("x");
    Await(c.code);
    Reply(c.take);
    NoReply();  // a take that begins the answer ("01 03", the echo) is decided at the window's end
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(Text("CH" + std::to_string(i)), "x") << c.what;
    // Whatever the take was, the log shows it whole as one invalid line and leaves every CH box at
    // "x".
    EXPECT_EQ(MonitorTail(1), "收到无效数据: " + QString::fromStdString(Module1::GetHEXString(c.take))) << c.what;
  }
}

TEST_F(ConsoleTest, TheAnswerIsFoundAmongNoiseAndEcho) {
  LoadAndOpen();
  const ByteArray reply = Module1::MakeFrame("01 03 02 00 FD");
  // The reply must be found after a stray byte and after an echo of the request. Only the reply is
  // logged, and CH1 is decoded from it.
  for (ByteArray before : {ByteArray{0x5A}, Module1::MakeFrame("01 03 00 28 00 01")}) {
    w->TextBox("CH1")->setText("x");
    Await(2);
    before.insert(before.end(), reply.begin(), reply.end());
    Reply(before);
    EXPECT_EQ(Text("CH1"), "25.3");
    EXPECT_EQ(MonitorTail(2), "接收: |01 03 02 00 FD 79 C5");
  }
}

// An exception reply names the refusal; it is never read as a value.
TEST_F(ConsoleTest, AnExceptionReplyIsNamedAndFillsNothing) {
  // Each take is function 0x80 | f followed by an exception code. Codes 02 and 03 are named, and
  // 06 is shown by number only.
  LoadAndOpen();
  struct {
    const char* take;
    const char* line;
  } cases[] = {
      {"01 83 02", "模块拒绝了请求: 功能码 03, 异常码 02 非法数据地址"},
      {"01 83 06", "模块拒绝了请求: 功能码 03, 异常码 06"},
      {"01 86 03", "模块拒绝了请求: 功能码 06, 异常码 03 非法数据值"},
  };
  for (const auto& c : cases) {
    w->TextBox("CH1")->setText(" ");
    // The function byte sits at characters 3 to 4. An 86 answers a write, so the test awaits code
    // 0; otherwise it awaits channel 1's read under code 2.
    Await(std::string(c.take).substr(3, 2) == "86" ? 0 : 2);
    ReplyFramed(c.take);
    EXPECT_EQ(Text("CH1"), " ") << c.take;
    EXPECT_EQ(MonitorTail(3), "接收: |" + QString::fromStdString(Module1::GetHEXString(Module1::MakeFrame(c.take))) +
                                  "|" + QString::fromUtf8(c.line));
  }
}

TEST_F(ConsoleTest, ReadingChannelOneLogsFourLinesByteForByte) {
  LoadAndOpen(3, 5);
  w->TextBox("Slaveaddr")->setText("1");
  w->Click("Command8");
  // The click sets code 2 and blanks CH1 before any reply arrives.
  EXPECT_EQ(w->Engine().RequestCode(), 2);
  EXPECT_EQ(Text("CH1"), " ");
  Reply("01 03 02 00 FD 79 C5");
  EXPECT_EQ(Text("CH1"), "25.3");
  // The monitor ends with the last start line, the sent frame with CRC 04 02, and then the
  // received frame.
  EXPECT_TRUE(w->MonitorText().endsWith(
      "正负温测量，温度精确到一位小数点\r\n发送: \r\n01 03 00 28 00 01 04 02\r\n接收: \r\n01 03 02 00 FD 79 C5\r\n"))
      << w->MonitorText().toStdString();
}

TEST_F(ConsoleTest, MonitorStartsWithItsFourLines) {
  LoadWindow();
  EXPECT_EQ(w->MonitorText(),
            "本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n8种热电偶类型可选择，\r\n"
            "正负温测量，温度精确到一位小数点\r\n");
}

// The first piece starts the settle timer. Because the second piece arrives before the timer runs
// out, both pieces are parsed together as one seven-byte reply.
TEST_F(ConsoleTest, PiecesOfOneReplyWithinTheSettleTimeFormOneTake) {
  LoadAndOpen();
  Await(2);
  sio.Queue(3, {0x01, 0x03, 0x02});
  clock.Advance(250);  // first piece announced, settle timer running
  sio.Queue(3, {0x00, 0xFD, 0x79, 0xC5});
  clock.Advance(700);
  EXPECT_EQ(Text("CH1"), "25.3");
}

TEST_F(ConsoleTest, CommandWithThePortClosedShowsTheMessageAndKeepsItsCode) {
  LoadWindow();
  w->Click("Command8");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "串口未打开!");
  EXPECT_EQ(messages.shown[0].title, "温度测试仪数据读");
  EXPECT_EQ(messages.shown[0].icon, QMessageBox::Information);
  // The code is set even though the port is closed and nothing is sent, and CH1 is still blanked.
  EXPECT_EQ(w->Engine().RequestCode(), 2);
  EXPECT_EQ(Text("CH1"), " ");
  EXPECT_TRUE(sio.writes.empty());
}

TEST_F(ConsoleTest, WithoutAllowMonitorNothingIsLogged) {
  LoadAndOpen();
  w->Engine().SetAllowMonitor(false);
  const QString before = w->MonitorText();
  w->Click("Command8");
  // The frame is still written, but neither it nor the reply is added to the monitor.
  Reply("00 03 02 00 FD 84 20");
  EXPECT_FALSE(sio.writes.empty());
  EXPECT_EQ(w->MonitorText(), before);
}

// Code -1 means detection holds the port. The reply's bytes stay unread, and Timer1 is not
// started.
TEST_F(ConsoleTest, WhileDetectingTheEngineTakesNothing) {
  LoadAndOpen();
  w->Engine().SetRequestCode(-1);
  w->TextBox("CH1")->setText("x");
  Reply("01 03 02 00 FD 79 C5");
  EXPECT_EQ(Text("CH1"), "x");
  EXPECT_FALSE(w->Timer1().IsRunning());
  EXPECT_EQ(w->oComm()->DataLen(), 7) << "the bytes stay with the port object";
}

TEST_F(ConsoleTest, ABorrowersRestartOfTimer1InTheSameTickStands) {
  LoadWindow();
  w->Engine().SetRequestCode(-1);
  // A Tick handler restarts Timer1. The timer must still be running after that tick, so the
  // restart is not undone once the tick ends.
  auto c = w->Timer1().Tick.Connect([this] { w->Timer1().Start(); });
  w->Timer1().Start();
  clock.Advance(300);
  EXPECT_TRUE(w->Timer1().IsRunning());
  c.Disconnect();
}

}  // namespace
}  // namespace tq70::test
