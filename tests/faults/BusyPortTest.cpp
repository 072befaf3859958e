// A port held by another program.
#include <cerrno>
#include <cstring>

#include "tests/faults/FaultFixture.h"
#include "tests/faults/Processes.h"

namespace tq70::test {
namespace {

const QString kBusyAtLoad = QStringLiteral("COM1 已被其他程序占用\r\n");

TEST_F(FaultTest, PortHeldElsewhereAtLoadIsNamed) {
  WireHandModule();
  {
    PortHolder other(hand->LinkPath());
    ASSERT_TRUE(other.Holding());
    LoadWindow();
    EXPECT_TRUE(w->MonitorText().contains(kBusyAtLoad)) << w->MonitorText().toStdString();
    EXPECT_EQ(w->List("ComboPort")->findText("COM1"), -1);
    EXPECT_FALSE(w->oComm()->PortOpen());
  }
  // Let go of: the next start lists the port and opens it.
  w.reset();
  messages.shown.clear();
  LoadWindow();
  EXPECT_FALSE(w->MonitorText().contains(kBusyAtLoad));
  Open();
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(FaultTest, PortTakenBeforeOpeningFailsCleanlyAndOpensOnceFree) {
  WireHandModule();
  LoadWindow();
  const QString refused = QStringLiteral("打开 COM1 失败: 已被其他程序占用\r\n");
  {
    PortHolder other(hand->LinkPath());
    ASSERT_TRUE(other.Holding());
    w->List("ComboPort")->setCurrentIndex(w->List("ComboPort")->findText("COM1"));
    w->List("Combt")->setCurrentIndex(5);
    w->Click("cmdOpenPort");
    EXPECT_FALSE(w->oComm()->PortOpen());
    EXPECT_EQ(Count(refused), 1) << w->MonitorText().toStdString();
    EXPECT_TRUE(w->Control("ComboPort")->isEnabled());
    EXPECT_TRUE(w->Control("cmdOpenPort")->isEnabled());
    EXPECT_FALSE(w->Control("cmdClosePort")->isEnabled());
    EXPECT_TRUE(messages.shown.empty());
  }

  // Free again: it opens and a command reaches the module.
  w->Click("cmdOpenPort");
  ASSERT_TRUE(w->oComm()->PortOpen()) << w->MonitorText().toStdString();
  EXPECT_TRUE(MarkedExclusive(hand->SlavePath()));  // ours while open
  w->Click("Command8");
  EXPECT_EQ(TakeRequest().size(), 8u);

  // Closed, it is left free for the next program: no lock, no exclusive mark.
  w->Click("cmdClosePort");
  EXPECT_FALSE(MarkedExclusive(hand->SlavePath()));
  PortHolder next(hand->LinkPath());
  EXPECT_TRUE(next.Holding());
  EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
}  // namespace tq70::test
