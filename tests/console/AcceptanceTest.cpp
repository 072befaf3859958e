// One session through every command of the console, as a technician would run it,
// against the simulated module; the monitor is checked line by line at the end.
#include <cstdio>

#include "tests/console/LiveConsole.h"
#include "tq70_build_config.h"

namespace tq70::test {
namespace {

bool IsTemperature(const QString& text) {
  bool ok = false;
  const double v = text.toDouble(&ok);
  return ok && v > -50 && v < 150;
}

std::string Framed(const std::string& hex) { return Module1::GetHEXString(Module1::MakeFrame(hex)); }

TEST_F(LiveConsoleTest, AFullSessionThroughEveryCommand) {
  StartModule({"--address", "1", "--baud", "5", "--fault", "3"});
  LoadWindow();
  Open(5);
  std::vector<std::string> sent;  // every request, in order, as the monitor must show it
  auto transact = [&](const std::string& button, const std::string& request) {
    sent.push_back(Framed(request));
    ASSERT_TRUE(Transact(button)) << button << "\n" << module->LogText();
  };

  // Live temperatures, broadcast station 0: channel 3 is in sensor fault.
  transact("Command12", "00 03 00 28 00 08");
  for (int i = 1; i <= 8; ++i) {
    const QString t = Text("CH" + std::to_string(i));
    if (i == 3) {
      EXPECT_EQ(t, "错误");
    } else {
      EXPECT_TRUE(IsTemperature(t)) << i << ": " << t.toStdString();
    }
  }
  w->TextBox("Slaveaddr")->setText("1");
  transact("Command31", "01 03 00 2C 00 01");
  EXPECT_TRUE(IsTemperature(Text("CH5")));

  // Offsets: all eight written, cleared in the window, read back; then one alone.
  const char* offsets[] = {"1.5", "-0.5", "0", "12.7", "-12.8", "0.3", "2", "-1"};
  for (int i = 0; i < 8; ++i) w->TextBox("just" + std::to_string(i + 1))->setText(offsets[i]);
  transact("Command19", "01 10 01 F4 00 08 10 00 0F FF FB 00 00 00 7F FF 80 00 03 00 14 FF F6");
  w->Click("Command24");
  transact("Command22", "01 03 01 F4 00 08");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Text("just" + std::to_string(i + 1)), offsets[i]) << i + 1;
  w->TextBox("just6")->setText("-2.5");
  transact("Command37", "01 06 01 F9 FF E7");
  transact("Command36", "01 03 01 F9 00 01");
  EXPECT_EQ(Text("just6"), "-2.5");

  // Sensor types: all eight, reset, read back; then one alone.
  for (int i = 1; i <= 8; ++i) w->List("Array_type_CH" + std::to_string(i))->setCurrentIndex(8 - i);
  transact("Command55", "01 10 02 58 00 08 10 00 07 00 06 00 05 00 04 00 03 00 02 00 01 00 00");
  w->Click("Command56");
  EXPECT_EQ(Pos("Array_type_CH1"), 0);
  transact("Command54", "01 03 02 58 00 08");
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(Pos("Array_type_CH" + std::to_string(i)), 8 - i) << i;
  w->List("Array_type_CH4")->setCurrentIndex(3);
  transact("Command45", "01 06 02 5B 00 03");
  transact("Command44", "01 03 02 5B 00 01");
  EXPECT_EQ(w->List("Array_type_CH4")->currentText(), "S");

  // The module itself.
  transact("Command20", "01 03 00 1E 00 01");
  EXPECT_EQ(Text("fhGPRSaddr"), "1");
  transact("Command7", "01 03 00 1F 00 01");
  EXPECT_EQ(w->List("bt")->currentText(), "9600");
  transact("Command57", "01 03 00 23 00 01");
  EXPECT_EQ(w->List("usart_PS")->currentText(), "NONE");
  transact("Command65", "01 03 00 22 00 01");
  EXPECT_EQ(w->List("usart_stop")->currentText(), "1.0");
  transact("Command25", "01 03 00 20 00 01");
  EXPECT_TRUE(IsTemperature(Text("NtcTemp"))) << Text("NtcTemp").toStdString();
  transact("Command58", "01 03 00 21 00 01");
  EXPECT_FALSE(Text("random_ID").trimmed().isEmpty());

  // New link settings, then a restart: the module then speaks only at them.
  w->TextBox("fhGPRSaddr")->setText("7");
  transact("Command21", "01 06 00 1E 00 07");
  w->List("bt")->setCurrentIndex(6);
  transact("Command6", "01 06 00 1F 00 06");
  w->List("usart_PS")->setCurrentIndex(2);
  transact("Command60", "01 06 00 23 00 02");
  w->List("usart_stop")->setCurrentIndex(2);
  transact("Command64", "01 06 00 22 00 02");
  char restart[32];
  std::snprintf(restart, sizeof restart, "01 06 00 25 %02X %02X", build::kRestartCode >> 8, build::kRestartCode & 0xFF);
  transact("Command59", restart);

  w->Click("cmdClosePort");
  Open(6, 1, 2);  // 19200, two stop bits, even parity
  w->TextBox("Slaveaddr")->setText("7");
  transact("Command20", "07 03 00 1E 00 01");
  EXPECT_EQ(Text("fhGPRSaddr"), "7");
  transact("Command7", "07 03 00 1F 00 01");
  EXPECT_EQ(w->List("bt")->currentText(), "19200");
  transact("Command57", "07 03 00 23 00 01");
  EXPECT_EQ(w->List("usart_PS")->currentText(), "EVEN");
  EXPECT_TRUE(messages.shown.empty());

  // The monitor, line by line: its four opening lines, then every request and the reply
  // it drew, each reply a valid frame from the station that was asked.
  QStringList lines = w->MonitorText().split("\r\n");
  ASSERT_EQ(lines.takeLast(), "");
  const QStringList opening = {"本软件不支持43000波特率", "自动查找功能只能接一个设备", "8种热电偶类型可选择，",
                               "正负温测量，温度精确到一位小数点"};
  ASSERT_EQ(lines.mid(0, 4), opening);
  lines = lines.mid(4);
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(sent.size() * 4)) << w->MonitorText().toStdString();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const auto at = static_cast<qsizetype>(i * 4);
    EXPECT_EQ(lines[at], "发送: ");
    EXPECT_EQ(lines[at + 1].toStdString(), sent[i]);
    EXPECT_EQ(lines[at + 2], "接收: ");
    const ByteArray reply = Module1::GetByteArrForHexString(lines[at + 3].toStdString(), " ");
    EXPECT_TRUE(Module1::CheckCRC(reply, static_cast<std::int16_t>(reply.size()))) << lines[at + 3].toStdString();
    const std::string station = sent[i].substr(0, 2) == "00" ? "01" : sent[i].substr(0, 2);
    EXPECT_EQ(lines[at + 3].left(5).toStdString(), station + " " + sent[i].substr(3, 2)) << "reply " << i;
  }

  w->Click("Command23");
  EXPECT_EQ(w->MonitorText(), " ");
}

}  // namespace
}  // namespace tq70::test
