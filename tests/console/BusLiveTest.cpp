// The bus window against the simulator serving stations 1, 2 and 5 on one line, in real
// time: the scan finds the three, the poll reads them, a double-click addresses one, and
// station 1's configuration is copied to 2 and 5 with every frame in the monitor.
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableWidget>

#include "console/bus/BusWindow.h"
#include "tests/console/LiveConsole.h"

namespace tq70::test {
namespace {

// The monitor's lines that follow a label ("发送: " or "接收: "): the frames in hex.
QStringList Frames(const QString& monitor, const QString& label) {
  QStringList frames;
  const QStringList lines = monitor.split("\r\n");
  for (int i = 0; i + 1 < lines.size(); ++i)
    if (lines[i] == label.trimmed() || lines[i] == label) frames << lines[i + 1].trimmed();
  return frames;
}

TEST_F(LiveConsoleTest, TheBusWindowFindsPollsAndCopiesAmongThreeModules) {
  StartModule({"--stations", "1,2,5", "--fault", "5:3"});
  LoadWindow();
  Open();
  w->OpenBus();
  BusWindow* b = w->Bus();
  b->FromBox()->setText("1");
  b->ToBox()->setText("8");
  b->ToggleScan();
  ASSERT_TRUE(WaitFor([&] { return !b->Scan().Running(); }, 30000)) << b->StatusText().toStdString();
  ASSERT_EQ(b->Table()->rowCount(), 3) << b->StatusText().toStdString();
  EXPECT_EQ(b->Cell(0, 0), "1");
  EXPECT_EQ(b->Cell(1, 0), "2");
  EXPECT_EQ(b->Cell(2, 0), "5");
  EXPECT_EQ(b->Cell(2, 2).size(), 8);
  EXPECT_EQ(b->Cell(2, 5), "错误") << "station 5's CH3 is in fault";

  b->TogglePoll();
  ASSERT_TRUE(WaitFor([&] { return b->Poll().Rounds() >= 2; }, 15000)) << b->StatusText().toStdString();
  b->TogglePoll();
  for (const auto& m : b->Modules()) {
    EXPECT_EQ(m.missed, 0) << m.station;
    EXPECT_GE(m.polls, 2) << m.station;
  }

  // The station box held 0 when the second module was found: said once.
  EXPECT_EQ(w->MonitorText().count("应答会互相冲突"), 1);
  emit b->Table()->cellDoubleClicked(0, 0);
  EXPECT_EQ(Text("Slaveaddr"), "1");
  // Station 1 gets its own offsets and types through the window's buttons.
  for (int ch = 1; ch <= 8; ++ch) w->TextBox("just" + std::to_string(ch))->setText("1.5");
  ASSERT_TRUE(Transact("Command19"));
  for (int ch = 1; ch <= 8; ++ch) w->List("Array_type_CH" + std::to_string(ch))->setCurrentIndex(ch <= 4 ? 1 : 0);
  ASSERT_TRUE(Transact("Command55"));

  // Copy: source station 1, targets the rows of 2 and 5.
  messages.answer = true;
  b->SourceList()->setCurrentIndex(0);
  b->Table()->clearSelection();
  b->Table()->selectRow(1);
  b->Table()->setSelectionMode(QAbstractItemView::MultiSelection);
  b->Table()->selectRow(2);
  const qsizetype before = w->MonitorText().size();
  b->CopyToSelected();
  ASSERT_EQ(messages.asked.size(), 1u);
  EXPECT_TRUE(messages.asked[0].contains("站 1")) << messages.asked[0].toStdString();
  EXPECT_TRUE(messages.asked[0].contains("2、5")) << messages.asked[0].toStdString();
  const QString copyLog = w->MonitorText().mid(before);
  EXPECT_TRUE(copyLog.contains("站 2: 已写入并核对")) << copyLog.toStdString();
  EXPECT_TRUE(copyLog.contains("站 5: 已写入并核对")) << copyLog.toStdString();
  // Every write went out in the monitor, each answered.
  const QStringList sent = Frames(copyLog, "发送: ");
  const QStringList received = Frames(copyLog, "接收: ");
  for (const char* station : {"02", "05"}) {
    SCOPED_TRACE(station);
    EXPECT_GE(sent.filter(QRegularExpression(QStringLiteral("^%1 10 ").arg(station))).size(), 2) << copyLog.toStdString();
    EXPECT_GE(received.filter(QRegularExpression(QStringLiteral("^%1 10 ").arg(station))).size(), 2);
  }
  EXPECT_TRUE(sent.filter(QRegularExpression("^01 10 ")).isEmpty()) << "the source is only read";
  EXPECT_EQ(sent.size(), received.size());

  // The targets hold station 1's configuration and keep their station.
  for (const char* station : {"2", "5"}) {
    SCOPED_TRACE(station);
    w->TextBox("Slaveaddr")->setText(station);
    ASSERT_TRUE(Transact("Command22"));
    EXPECT_EQ(Text("just1"), "1.5");
    EXPECT_EQ(Text("just8"), "1.5");
    ASSERT_TRUE(Transact("Command54"));
    EXPECT_EQ(Pos("Array_type_CH4"), 1);
    EXPECT_EQ(Pos("Array_type_CH5"), 0);
    ASSERT_TRUE(Transact("Command20"));
    EXPECT_EQ(Text("fhGPRSaddr"), station);
  }
}

}  // namespace
}  // namespace tq70::test
