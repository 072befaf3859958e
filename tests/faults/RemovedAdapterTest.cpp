// The adapter is pulled out while the port is open, and later plugged in again.
#include <QElapsedTimer>

#include "tests/faults/FaultFixture.h"

namespace tq70::test {
namespace {

const QString kLost = QStringLiteral("COM1 已断开: 请检查连接，然后关闭并重新打开串口");

TEST_F(FaultTest, AdapterPulledOutWhileOpen) {
  StartModule();
  LoadWindow();
  Open();
  int bursts = 0;
  ScopedConnection counting = w->oComm()->OnComm.Connect([&] { ++bursts; });

  // The reply to a read is in the receive buffer, not yet decoded, when the device goes
  // (the module's end of the line hangs up, as a pulled adapter does). The settle time
  // leaves 400 ms for that; a machine stalled longer has decoded it already, and the rest
  // holds all the same.
  const int replies = Replies();
  w->Click("Command8");
  ASSERT_TRUE(WaitFor([&] { return w->oComm()->DataLen() >= 7 || Replies() > replies; }));
  module->Stop();

  // What came before is still decoded and logged.
  ASSERT_TRUE(WaitFor([&] { return Replies() > replies; })) << w->MonitorText().toStdString();
  EXPECT_TRUE(IsNumber("CH1")) << Text("CH1").toStdString();
  const QString ch1 = Text("CH1");

  // A dead line raises nothing, stores nothing and costs next to no processor time.
  const int burstsAfterReply = bursts;
  EXPECT_LT(IdleCpuMs(1000), 500.0);
  EXPECT_EQ(bursts, burstsAfterReply);
  EXPECT_EQ(w->oComm()->DataLen(), 0);

  // Commands go nowhere, at once, and the operator is told the port is gone, once.
  QElapsedTimer sending;
  sending.start();
  w->Click("Command9");
  w->Click("Command10");
  EXPECT_LT(sending.elapsed(), 5000);
  EXPECT_EQ(Count(kLost), 1) << w->MonitorText().toStdString();
  // Neither frame is shown as sent; the notice follows the first one that went nowhere.
  const QString sent9 = QString::fromStdString(Module1::GetHEXString(Module1::MakeFrame("00 03 00 29 00 01")));
  const QString sent10 = QString::fromStdString(Module1::GetHEXString(Module1::MakeFrame("00 03 00 2A 00 01")));
  EXPECT_TRUE(w->MonitorText().contains(QStringLiteral("发送失败: \r\n") + sent9 + "\r\n" + kLost + "\r\n"))
      << w->MonitorText().toStdString();
  EXPECT_TRUE(w->MonitorText().endsWith(QStringLiteral("发送失败: \r\n") + sent10 + "\r\n"));
  EXPECT_FALSE(w->MonitorText().contains(QStringLiteral("发送: \r\n") + sent9));
  EXPECT_LT(IdleCpuMs(600), 300.0);
  EXPECT_EQ(Text("CH1"), ch1);
  EXPECT_EQ(Text("CH2"), " ");
  EXPECT_TRUE(messages.shown.empty());

  // Plugged in again (a module on the same link): close, open, and it all works.
  w->Click("cmdClosePort");
  EXPECT_FALSE(w->oComm()->PortOpen());
  StartModule();
  w->Click("cmdOpenPort");
  ASSERT_TRUE(w->oComm()->PortOpen()) << w->MonitorText().toStdString();
  ASSERT_TRUE(Transact("Command9")) << w->MonitorText().toStdString();
  EXPECT_TRUE(IsNumber("CH2")) << Text("CH2").toStdString();
  EXPECT_EQ(Count(kLost), 1);
  EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
}  // namespace tq70::test
