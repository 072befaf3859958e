// Every button that talks to the module: the request it sends, the code it sets, the
// fields it blanks, and the input it refuses.
#include <cstdio>

#include "console/Layout.h"
#include "console/RequestCodes.h"
#include "tests/console/ConsoleFixture.h"
#include "tq70_build_config.h"

namespace tq70::test {
namespace {

// Renders a register address as the two hex bytes of a frame, high byte first; for example 0x1F4
// gives "01 F4" and 0x28 gives "00 28".
std::string Hex4(int reg) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X %02X", (reg >> 8) & 0xFF, reg & 0xFF);
  return b;
}

// One row per button: what the click must put on the line, the request code it must leave in the
// engine, and the boxes it must show as a single space.
struct ButtonCase {
  std::string button;
  std::string request;  // HexCommand after the station byte
  int code;
  std::vector<std::string> blanked;
};

// Written from the register map's addresses, not from the console's tails.
std::vector<ButtonCase> AllButtons() {
  // The eight arrays are indexed by channel minus one. The buttons are not numbered in channel
  // order, so each channel's button is looked up by its position here.
  const char* tempRead[] = {"Command8", "Command9", "Command10", "Command11",
                            "Command31", "Command30", "Command29", "Command28"};
  // Channels 1 to 4 read under codes 2 to 5, and channels 5 to 8 under 11 to 14, so the codes
  // cannot be computed from the channel.
  const int tempCode[] = {2, 3, 4, 5, 11, 12, 13, 14};
  const char* offRead[] = {"Command2", "Command14", "Command16", "Command18",
                           "Command39", "Command36", "Command34", "Command32"};
  const char* offSet[] = {"Command3", "Command13", "Command15", "Command17",
                          "Command38", "Command37", "Command35", "Command33"};
  const char* typeRead[] = {"Command27", "Command40", "Command42", "Command44",
                            "Command46", "Command48", "Command50", "Command52"};
  const char* typeSet[] = {"Command26", "Command41", "Command43", "Command45",
                           "Command47", "Command49", "Command51", "Command53"};
  std::vector<ButtonCase> v;
  std::vector<std::string> allCh, allJust;
  // Each channel adds five rows. Temperature reads use register 0x28 + i. Offset reads and writes
  // use 0x1F4 + i, and type reads and writes use 0x258 + i. For CH3 these are 00 2A, 01 F6 and 02
  // 5A.
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i + 1);
    allCh.push_back("CH" + n);
    allJust.push_back("just" + n);
    v.push_back({tempRead[i], "03 " + Hex4(0x28 + i) + " 00 01", tempCode[i], {"CH" + n}});
    v.push_back({offRead[i], "03 " + Hex4(0x1F4 + i) + " 00 01", 31 + i, {"just" + n}});
    // An offset write sends 00 00 because the loop sets every just box to "0" before each click.
    v.push_back({offSet[i], "06 " + Hex4(0x1F4 + i) + " 00 00", 0, {}});
    v.push_back({typeRead[i], "03 " + Hex4(0x258 + i) + " 00 01", 20 + i, {}});
    // A type write sends 00 04 because SetUp leaves every type list on entry 4.
    v.push_back({typeSet[i], "06 " + Hex4(0x258 + i) + " 00 04", 0, {}});
  }
  // The block reads ask for eight registers from the first channel's address, and each decodes
  // under its own code: 6 for temperatures, 39 for offsets and 28 for types.
  v.push_back({"Command12", "03 00 28 00 08", 6, allCh});
  v.push_back({"Command22", "03 01 F4 00 08", 39, allJust});
  // The block writes carry byte count 10 (sixteen bytes) and then eight words. All offsets are
  // zero here, and every type is entry 4.
  v.push_back({"Command19", "10 01 F4 00 08 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 0, {}});
  v.push_back({"Command54", "03 02 58 00 08", 28, {}});
  v.push_back({"Command55", "10 02 58 00 08 10 00 04 00 04 00 04 00 04 00 04 00 04 00 04 00 04", 0, {}});
  v.push_back({"Command20", "03 00 1E 00 01", 9, {"fhGPRSaddr"}});
  // SetUp puts 300 in the station-address box, which goes out as 01 2C.
  v.push_back({"Command21", "06 00 1E 01 2C", 0, {}});
  v.push_back({"Command7", "03 00 1F 00 01", 10, {}});
  v.push_back({"Command6", "06 00 1F 00 0B", 0, {}});
  v.push_back({"Command25", "03 00 20 00 01", 8, {}});
  v.push_back({"Command58", "03 00 21 00 01", 15, {"random_ID"}});
  v.push_back({"Command65", "03 00 22 00 01", 50, {}});
  v.push_back({"Command64", "06 00 22 00 02", 0, {}});
  v.push_back({"Command57", "03 00 23 00 01", 51, {}});
  v.push_back({"Command60", "06 00 23 00 01", 0, {}});
  // The restart word comes from the build configuration, so the expected frame follows whatever
  // value that header holds.
  v.push_back({"Command59", "06 00 25 " + Hex4(build::kRestartCode), 0, {}});
  return v;
}

class CommandsTest : public ConsoleTest {
 protected:
  void SetUp() override {
    LoadAndOpen();
    // Out-of-range values are sent only after a question, and the recorder answers every question
    // with yes.
    messages.answer = true;  // values outside the stations are sent when the operator says so
    w->TextBox("Slaveaddr")->setText("1");
    w->TextBox("fhGPRSaddr")->setText("300");
    w->List("bt")->setCurrentIndex(11);
    w->List("usart_stop")->setCurrentIndex(2);
    w->List("usart_PS")->setCurrentIndex(1);
    for (int ch = 1; ch <= 8; ++ch) w->List("Array_type_CH" + std::to_string(ch))->setCurrentIndex(4);  // "T"
  }
  // The HexCommand of the last frame sent (the frame without its CRC bytes).
  std::string SentCommand() const {
    // With nothing written, the result is an empty string, so the comparison fails with a readable
    // difference instead of indexing an empty list.
    if (sio.writes.empty()) return "";
    ByteArray f = sio.writes.back();
    // Every sent frame must carry a valid CRC before its last two bytes are dropped for
    // comparison.
    EXPECT_TRUE(Module1::CheckCRC(f, static_cast<std::int16_t>(f.size())));
    f.resize(f.size() - 2);
    return Module1::GetHEXString(f);
  }
};

TEST_F(CommandsTest, EveryButtonSendsItsRequestWithItsCodeAndBlanksItsFields) {
  for (const ButtonCase& c : AllButtons()) {
    // The watched boxes are set to "0" before each click. A field the button blanks then shows "
    // ", and any other field stays "0".
    for (const auto& box : {"CH1", "CH5", "CH8", "just1", "just8", "random_ID"}) w->TextBox(box)->setText("0");
    // 99 is a code that no button sets, so the check below proves that the click itself set the
    // code.
    w->Engine().SetRequestCode(99);
    sio.writes.clear();
    w->Click(c.button);
    EXPECT_EQ(SentCommand(), "01 " + c.request) << c.button;
    EXPECT_EQ(w->Engine().RequestCode(), c.code) << c.button;
    for (const auto& f : c.blanked) EXPECT_EQ(Text(f), " ") << c.button << " " << f;
    if (c.blanked.empty()) {
      EXPECT_EQ(Text("CH1"), "0") << c.button << " blanked a field it should not";
    }
    // The reply window of the request just sent has to run out before the next click can put its
    // own request on the line.
    NoReply();
    // put back what the commands read from
    for (int i = 1; i <= 8; ++i) w->TextBox("just" + std::to_string(i))->setText("0");
    w->TextBox("fhGPRSaddr")->setText("300");
    w->List("usart_stop")->setCurrentIndex(2);
    w->List("usart_PS")->setCurrentIndex(1);
  }
  // Only warnings are shown. Questions go to the separate asked list, so an empty shown list means
  // no button refused.
  EXPECT_TRUE(messages.shown.empty());
}

// Reads of parity and stop bits clear their list to -1 while awaiting the reply. A type read and a
// baud read leave their list's choice in place.
TEST_F(CommandsTest, ParityAndStopReadsClearTheirListButOtherReadsKeepTheirs) {
  w->Click("Command57");
  EXPECT_EQ(Pos("usart_PS"), -1);
  w->Click("Command65");
  EXPECT_EQ(Pos("usart_stop"), -1);
  w->List("Array_type_CH2")->setCurrentIndex(4);
  w->Click("Command40");
  w->Click("Command7");
  EXPECT_EQ(Pos("Array_type_CH2"), 4);
  EXPECT_EQ(Pos("bt"), 11);
}

// -0.5 is -5 tenths, which is FF FB in two's complement, and it is written at CH8's offset
// register, 0x1F4 + 7 = 0x1FB.
TEST_F(CommandsTest, WorkedExamplesByteForByte) {
  w->TextBox("just8")->setText("-0.5");
  w->Click("Command33");
  EXPECT_EQ(SentCommand(), "01 06 01 FB FF FB");
  NoReply();

  // Entry 3 of CH3's list goes out as the word 00 03 at 0x258 + 2.
  w->List("Array_type_CH3")->setCurrentIndex(3);
  w->Click("Command43");
  EXPECT_EQ(SentCommand(), "01 06 02 5A 00 03");
  NoReply();

  // The offset block shows just1 as 1.0, which becomes 00 0A. just8 still holds -0.5 from above,
  // which becomes FF FB. The full frame is compared, including its CRC bytes 26 09.
  w->TextBox("just1")->setText("1.0");
  w->Click("Command19");
  EXPECT_EQ(Module1::GetHEXString(sio.writes.back()),
            "01 10 01 F4 00 08 10 00 0A 00 00 00 00 00 00 00 00 00 00 00 00 FF FB 26 09");
  NoReply();

  w->Click("Command21");
  EXPECT_EQ(SentCommand(), "01 06 00 1E 01 2C");
  NoReply();

  // Entries 0 to 7 are chosen in channel order, so the block carries the words 0 to 7.
  for (int i = 1; i <= 8; ++i) w->List("Array_type_CH" + std::to_string(i))->setCurrentIndex(i - 1);  // K .. N
  w->Click("Command55");
  EXPECT_EQ(SentCommand(), "01 10 02 58 00 08 10 00 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07");
}

// Only the low byte of the station is sent. 256 gives 00, 300 (0x12C) gives 2C, -1 gives FF, and
// 2.5 gives 02.
TEST_F(CommandsTest, TheStationPrefixIsTheLowByteOfTheTargetStation) {
  struct {
    const char* text;
    const char* prefix;
  } cases[] = {{"0", "00"}, {"255", "FF"}, {"256", "00"}, {"300", "2C"}, {"-1", "FF"}, {"2.5", "02"}};
  for (const auto& c : cases) {
    w->TextBox("Slaveaddr")->setText(c.text);
    w->Click("Command20");
    EXPECT_EQ(SentCommand(), std::string(c.prefix) + " 03 00 1E 00 01") << c.text;
    NoReply();
  }
}

TEST_F(CommandsTest, StationAddressAndOffsetEncodings) {
  struct {
    const char* button;
    const char* box;
    const char* text;
    const char* sent;
  } cases[] = {
      {"Command21", "fhGPRSaddr", "1", "01 06 00 1E 00 01"},
      {"Command21", "fhGPRSaddr", "-1", "01 06 00 1E 00 FF"},
      {"Command3", "just1", "0.05", "01 06 01 F4 00 00"},
      {"Command3", "just1", "0.15", "01 06 01 F4 00 02"},
      {"Command3", "just1", "2.55", "01 06 01 F4 00 1A"},
      {"Command3", "just1", "-12.8", "01 06 01 F4 FF 80"},
      {"Command3", "just1", "20", "01 06 01 F4 00 C8"},
  };
  for (const auto& c : cases) {
    w->TextBox(c.box)->setText(c.text);
    w->Click(c.button);
    EXPECT_EQ(SentCommand(), c.sent) << c.box << "=" << c.text;
    NoReply();
  }
}

TEST_F(CommandsTest, ListWritesWithNothingChosenAreRefused) {
  // Each list write is refused when its list has no entry chosen. The refusal shows one
  // untitled-icon message and sends nothing. The code set just before the click, 7, is left
  // unchanged.
  for (auto [button, list] : {std::pair{"Command6", "bt"}, {"Command64", "usart_stop"}, {"Command60", "usart_PS"}}) {
    w->List(list)->setCurrentIndex(-1);
    w->Engine().SetRequestCode(7);
    sio.writes.clear();
    messages.shown.clear();
    w->Click(button);
    ASSERT_EQ(messages.shown.size(), 1u) << button;
    EXPECT_EQ(messages.shown[0].text, "请先选择\r\n");
    EXPECT_EQ(messages.shown[0].title, "温度测试仪数据读");
    EXPECT_EQ(messages.shown[0].icon, QMessageBox::NoIcon);
    EXPECT_TRUE(sio.writes.empty()) << button;
    EXPECT_EQ(w->Engine().RequestCode(), 7) << button;
  }
}

// A type list that still shows 请选择 holds no sensor type: its 设置, and 设置所有 while any
// list has none chosen, are refused naming the channels, and nothing is sent.
TEST_F(CommandsTest, TypeWritesWithAChannelLeftUnchosenAreRefusedNamingIt) {
  const struct {
    const char* button;
    std::vector<int> unchosen;
    const char* named;
  } cases[] = {
      {"Command43", {3}, "CH3"},  // CH3's 设置
      {"Command43", {1, 2}, nullptr},  // other channels' lists do not matter to CH3's 设置
      {"Command55", {2, 7}, "CH2、CH7"},
      {"Command55", {1, 2, 3, 4, 5, 6, 7, 8}, "CH1、CH2、CH3、CH4、CH5、CH6、CH7、CH8"},
  };
  for (const auto& c : cases) {
    // SetUp is run again for each case, which builds a fresh window with an open port and a
    // cleared write list. This way one case's unchosen lists cannot carry into the next.
    SetUp();
    // An index of -1 with the prompt text typed in reproduces the state the window starts in.
    for (int ch : c.unchosen) {  // as the window starts
      w->List("Array_type_CH" + std::to_string(ch))->setCurrentIndex(-1);
      w->List("Array_type_CH" + std::to_string(ch))->setEditText("请选择");
    }
    w->Engine().SetRequestCode(7);
    messages.shown.clear();
    w->Click(c.button);
    if (c.named == nullptr) {
      EXPECT_TRUE(messages.shown.empty()) << c.button;
      // CH3's own list still holds entry 4, so its single write goes out at 02 5A. The unchosen
      // lists of CH1 and CH2 make no difference.
      EXPECT_EQ(SentCommand(), "01 06 02 5A 00 04");
      continue;
    }
    ASSERT_EQ(messages.shown.size(), 1u) << c.button << " " << c.named;
    // The channels are named in channel order, joined by 、, inside one fixed sentence.
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("传感器类型设置 ") + QString::fromUtf8(c.named) + " 未选择类型，命令未发送。");
    EXPECT_EQ(messages.shown[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(sio.writes.empty()) << c.button << " " << c.named;
    EXPECT_EQ(w->Engine().RequestCode(), 7);
  }
}

TEST_F(CommandsTest, BoxesThatHoldNoNumberAreRefusedAndChangeNothing) {
  struct {
    const char* button;
    const char* box;
    const char* text;
    const char* named;  // the message names the box
  } cases[] = {
      {"Command12", "Slaveaddr", "", "站地址"},       {"Command12", "Slaveaddr", " ", "站地址"},
      {"Command12", "Slaveaddr", "abc", "站地址"},    {"Command21", "fhGPRSaddr", "abc", "站地址设置"},
      {"Command21", "fhGPRSaddr", " ", "站地址设置"}, {"Command3", "just1", "", "CH1"},
      {"Command3", "just1", "1e3", "CH1"},            {"Command3", "just1", "3276.8", "CH1"},
      {"Command19", "just5", "x", "CH5"},             {"Command19", "just8", "-3276.9", "CH8"},
  };
  for (const auto& c : cases) {
    SetUp();
    // The CH boxes are filled with "x" so that the check below catches any button that blanks its
    // fields before refusing.
    for (int i = 1; i <= 8; ++i) w->TextBox("CH" + std::to_string(i))->setText("x");
    w->TextBox(c.box)->setText(c.text);
    w->Engine().SetRequestCode(7);
    messages.shown.clear();
    w->Click(c.button);
    ASSERT_EQ(messages.shown.size(), 1u) << c.button << " " << c.text;
    // "1e3" shows that exponent notation is refused. 3276.8 and -3276.9 are the first values past
    // -32768..32767 tenths, the range the decoder shows as -3276.8..3276.7. Command19 names the
    // first bad box among all eight.
    EXPECT_TRUE(messages.shown[0].text.contains(QString::fromUtf8(c.named))) << messages.shown[0].text.toStdString();
    EXPECT_EQ(messages.shown[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(sio.writes.empty()) << c.button << " " << c.text;
    EXPECT_EQ(w->Engine().RequestCode(), 7);
    EXPECT_EQ(Text("CH1"), "x");
    EXPECT_EQ(Text(c.box), c.text) << "the operator's text stays for correction";
  }
}

// Command24 zeroes the offset panel and Command56 sets every type to K. Both work only on the
// window, so the code stays 9 and nothing is written.
TEST_F(CommandsTest, ResetButtonsSetTheirPanelAndSendNothing) {
  w->TextBox("just3")->setText("7.5");
  w->Engine().SetRequestCode(9);
  w->Click("Command24");
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(Text("just" + std::to_string(i)), "0");
  w->Click("Command56");
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(w->List("Array_type_CH" + std::to_string(i))->currentText(), "K");
  EXPECT_TRUE(sio.writes.empty());
  EXPECT_EQ(w->Engine().RequestCode(), 9);
}

// Clearing leaves one space, and the next log lines are appended directly after it without a line
// break.
TEST_F(CommandsTest, ClearLeavesOneBlankAndLaterLinesFollowIt) {
  w->Click("Command23");
  EXPECT_EQ(w->MonitorText(), " ");
  w->Click("Command20");
  EXPECT_EQ(w->MonitorText(), " 发送: \r\n01 03 00 1E 00 01 E4 0C\r\n");
}

// Choosing entry 8 lands the list on 9600, which goes out as code 05.
TEST_F(CommandsTest, TheBaudListNeverRestsOn43000) {
  w->List("bt")->setCurrentIndex(8);
  EXPECT_EQ(w->List("bt")->currentText(), "9600");
  w->Click("Command6");
  EXPECT_EQ(SentCommand(), "01 06 00 1F 00 05");
  NoReply();
  w->List("bt")->setCurrentIndex(0);
  w->Click("Command6");
  // Entry 0 is sent as code 00 like any other entry.
  EXPECT_EQ(SentCommand(), "01 06 00 1F 00 00") << "\"不支持\" entries are sent like the others";
}

}  // namespace
}  // namespace tq70::test

namespace tq70::test {
namespace {

// Text typed into a list that is none of its entries means nothing is chosen there: what
// goes out is what the box shows, never an earlier pick hidden behind the typing.
TEST_F(CommandsTest, TypedTextThatIsNoEntryCountsAsNothingChosen) {
  // Entry 1 is chosen first, then the text is overtyped with "Q". The refusal shows that the
  // hidden earlier choice is not used.
  QComboBox* ch1 = w->List("Array_type_CH1");
  ch1->setCurrentIndex(1);  // "J"
  ch1->setEditText("Q");
  w->Click("Command26");
  w->Click("Command55");
  EXPECT_TRUE(sio.writes.empty()) << "nothing chosen: refused, not sent as FF";
  // Both clicks are refused: CH1's single write, then the block write, whose message is the second
  // one and names CH1.
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_TRUE(messages.shown[1].text.contains("CH1"));

  // Typing "J" back matches entry 1 exactly, so CH1's write sends 00 01 at 02 58.
  ch1->setEditText("J");  // typed back to an entry's exact text: that entry again
  w->Click("Command26");
  EXPECT_EQ(SentCommand(), "01 06 02 58 00 01");
}

}  // namespace
}  // namespace tq70::test

namespace tq70::test {
namespace {

// Every button of the window is a row of the command table, what it does included; only
// the tools button opens its menu instead.
TEST(CommandTable, HoldsEveryButtonOfTheWindow) {
  // Every button in the layout except cmdTools must have a row in the command table.
  for (const layout::ControlSpec& c : layout::MainWindowControls()) {
    if (c.kind != layout::Kind::Button || c.name == "cmdTools") continue;
    EXPECT_NE(FindCommand(c.name), nullptr) << c.name;
  }
  // Clearing the monitor is a command row whose action needs no request.
  const CommandSpec* clear = FindCommand("Command23");
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->action, Action::ClearMonitor);
  // The all-temperatures request decodes under the same code that the shared code constants name.
  ASSERT_NE(FindRequest(Module1::Req::AllTempsRead), nullptr);
  EXPECT_EQ(FindRequest(Module1::Req::AllTempsRead)->requestCode, code::kAllTemps);
}

}  // namespace
}  // namespace tq70::test
