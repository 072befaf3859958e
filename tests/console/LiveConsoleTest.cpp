// The console against the simulated module in real time: a first read, a double click,
// and a detection started from the window.
#include "tests/console/LiveConsole.h"

namespace tq70::test {
namespace {

TEST_F(LiveConsoleTest, ReadsAChannelFromTheModule) {
  StartModule({"--fault", "2"});
  LoadWindow();
  Open();
  ASSERT_TRUE(Transact("Command8"));
  bool ok = false;
  const double value = Text("CH1").toDouble(&ok);
  EXPECT_TRUE(ok) << Text("CH1").toStdString();
  EXPECT_GT(value, -50.0);
  EXPECT_LT(value, 100.0);
  ASSERT_TRUE(Transact("Command9"));
  EXPECT_EQ(Text("CH2"), "错误");
  EXPECT_TRUE(messages.shown.empty());
}

// Two presses 30 ms apart: the second request waits for the first reply, both are
// answered and decoded, and the monitor shows both exchanges in order.
TEST_F(LiveConsoleTest, ADoubleClickedReadAllIsAnsweredTwice) {
  StartModule({"--fault", "6"});
  LoadWindow();
  Open();
  w->TextBox("Slaveaddr")->setText("1");
  const int before = Replies();
  w->Click("Command12");
  QThread::msleep(30);
  QCoreApplication::processEvents();
  w->Click("Command12");
  ASSERT_TRUE(WaitFor([&] { return Replies() >= before + 2 && !w->Engine().Awaiting(); })) << w->MonitorText().toStdString();
  EXPECT_EQ(Replies(), before + 2);
  const QStringList lines = w->MonitorText().split("\r\n");
  const QString request = QString::fromStdString(Module1::GetHEXString(Module1::MakeFrame("01 03 00 28 00 08")));
  const qsizetype first = lines.indexOf("发送: ");
  ASSERT_GE(first, 0);
  const QStringList exchange = lines.mid(first, 8);
  EXPECT_EQ(exchange.value(0), "发送: ");
  EXPECT_EQ(exchange.value(1), request);
  EXPECT_EQ(exchange.value(2), "接收: ");
  EXPECT_TRUE(exchange.value(3).startsWith("01 03 10 ")) << exchange.value(3).toStdString();
  EXPECT_EQ(exchange.value(4), "发送: ");
  EXPECT_EQ(exchange.value(5), request);
  EXPECT_EQ(exchange.value(6), "接收: ");
  EXPECT_TRUE(exchange.value(7).startsWith("01 03 10 ")) << exchange.value(7).toStdString();
  EXPECT_FALSE(w->MonitorText().contains("收到无效数据"));
  EXPECT_EQ(Text("CH6"), "错误");
  for (int ch : {1, 2, 3, 4, 5, 7, 8}) EXPECT_FALSE(Text("CH" + std::to_string(ch)).trimmed().isEmpty()) << ch;
}

TEST_F(LiveConsoleTest, DetectionFromTheWindowSelectsThePortAndRate) {
  StartModule({"--baud", "5"});
  LoadWindow();
  w->Click("Command1");
  EXPECT_FALSE(w->Control("Command1")->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return w->MonitorText().contains("检测完成!"); }, 60000)) << w->MonitorText().toStdString();
  const QString m = w->MonitorText();
  EXPECT_TRUE(m.contains("开始检测: COM-1, 波特率 = 300\r\n")) << m.toStdString();
  EXPECT_TRUE(m.contains("完成检测: COM-1, 波特率 = 4800, 通讯超时\r\n")) << m.toStdString();
  EXPECT_TRUE(m.contains("收到: \r\n    01 03 0A 00 00")) << m.toStdString();
  EXPECT_TRUE(m.contains("完成检测: COM-1, 波特率 = 9600, 通讯正常\r\n检测完成!\r\n")) << m.toStdString();
  EXPECT_EQ(w->List("ComboPort")->currentText(), "COM1");
  EXPECT_EQ(w->List("Combt")->currentText(), "9600");
  EXPECT_FALSE(w->oComm()->PortOpen());
  EXPECT_EQ(w->oAC(), nullptr);
  EXPECT_TRUE(w->Control("Command1")->isEnabled());
  EXPECT_EQ(w->Engine().RequestCode(), -1);

  // The operator opens the found port and the engine takes over again.
  w->Click("cmdOpenPort");
  ASSERT_TRUE(Transact("Command20"));
  EXPECT_EQ(Text("fhGPRSaddr"), "1");
}

}  // namespace
}  // namespace tq70::test
