// The bus window from the tools menu, on the real main window over a fake line that
// holds modules at stations 1, 2 and 5.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTableWidget>
#include <set>

#include "console/bus/BusWindow.h"
#include "tests/console/ConsoleFixture.h"

namespace tq70::test {
namespace {

using Module1::Req;

class BusWindowTest : public ConsoleTest {
 protected:
  std::set<int> present{1, 2, 5};
  BusWindow* b = nullptr;

  void SetUp() override {
    LoadAndOpen();
    w->TextBox("Slaveaddr")->setText("1");
    QAction* entry = nullptr;
    for (QAction* a : w->Button("cmdTools")->menu()->actions())
      if (a->text() == "总线模块…") entry = a;
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    b = w->Bus();
    ASSERT_NE(b, nullptr);
    // A module answers its own station's reads: the station register, an identifier of
    // 100 + station, types K K K K J J J J, temperatures of station + tenths.
    sio.onWrite = [this](int port, const ByteArray& r) {
      if (r.size() != 8 || r[1] != 0x03 || !present.contains(r[0])) return;
      const int station = r[0];
      const int reg = r[2] << 8 | r[3], count = r[4] << 8 | r[5];
      std::vector<int> words(static_cast<std::size_t>(count), 0);
      if (reg == Module1::Row(Req::StationRead).reg) words = {station};
      if (reg == Module1::Row(Req::IdRead).reg) words = {100 + station};
      if (reg == Module1::Row(Req::AllTypesRead).reg) words = {0, 0, 0, 0, 1, 1, 1, 1};
      if (reg == Module1::Row(Req::AllTempsRead).reg)
        for (int ch = 0; ch < count; ++ch) words[static_cast<std::size_t>(ch)] = 10 * station + ch;
      QString hex = QString::asprintf("%02X 03 %02X", station, 2 * count);
      for (int v : words) hex += QString::asprintf(" %02X %02X", v >> 8 & 0xFF, v & 0xFF);
      sio.Queue(port, Module1::MakeFrame(hex.toStdString()));
    };
  }

  // Advances the clock in small steps until done() holds; the time it took (ms), or -1.
  int Until(const std::function<bool()>& done, int limitMs = 60000) {
    const auto start = clock.Now();
    while (!done()) {
      if (clock.Now() - start > static_cast<std::uint64_t>(limitMs)) return -1;
      clock.Advance(10);
    }
    return static_cast<int>(clock.Now() - start);
  }

  void Scan(int first, int last) {
    b->FromBox()->setText(QString::number(first));
    b->ToBox()->setText(QString::number(last));
    b->ToggleScan();
    ASSERT_TRUE(b->Scan().Running()) << b->StatusText().toStdString();
  }
};

// The three modules are found with what they say of themselves, and a silent station
// costs its short window (wire time and turnaround), not the buttons' reply window.
TEST_F(BusWindowTest, TheScanListsTheModulesAndPassesSilentStationsQuickly) {
  const QString ch1 = Text("CH1");
  Scan(1, 20);
  const int took = Until([&] { return !b->Scan().Running(); });
  ASSERT_GE(took, 0);
  EXPECT_EQ(b->StatusText(), "扫描完成: 找到 3 个模块");
  EXPECT_EQ(b->Progress()->value(), 20);
  EXPECT_EQ(b->Progress()->maximum(), 20);
  ASSERT_EQ(b->Table()->rowCount(), 3);
  const char* stations[] = {"1", "2", "5"};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(stations[row]);
    EXPECT_EQ(b->Cell(row, 0), stations[row]);
    EXPECT_EQ(b->Cell(row, 1), QString::number(100 + QString(stations[row]).toInt()));
    EXPECT_EQ(b->Cell(row, 2), "KKKKJJJJ");
  }
  EXPECT_EQ(b->Cell(2, 3), "5");    // station 5, CH1: 50 tenths
  EXPECT_EQ(b->Cell(2, 10), "5.7");  // CH8
  // Seventeen silent stations at the buttons' window (well over a second each) would
  // take more than 17 s.
  const int silentMs = w->Engine().LengthRuleWindowMs(Module1::MakeFrame("09 03 00 1E 00 01"));
  EXPECT_LT(silentMs, 200);
  EXPECT_LT(took, 17 * silentMs + 3 * 4 * 200) << "ms for the scan";
  EXPECT_FALSE(w->MonitorText().contains("发送: ")) << "the scan is quiet by default";
  EXPECT_EQ(Text("CH1"), ch1) << "the scan fills none of the main window's boxes";
}

TEST_F(BusWindowTest, PollingGoesOnPastAModuleThatStopsAnsweringAndMarksIt) {
  Scan(1, 6);
  ASSERT_GE(Until([&] { return !b->Scan().Running(); }), 0);
  ASSERT_EQ(b->Table()->rowCount(), 3);
  b->TogglePoll();
  ASSERT_TRUE(b->Poll().Running()) << b->StatusText().toStdString();
  ASSERT_GE(Until([&] { return b->Poll().Rounds() >= 2; }), 0);
  present.erase(2);
  const int rounds = b->Poll().Rounds();
  ASSERT_GE(Until([&] { return b->Poll().Rounds() >= rounds + 3; }), 0);
  EXPECT_EQ(b->Cell(1, 3), "无应答");
  EXPECT_EQ(b->Cell(1, BusWindow::kMissedColumn), "3");
  EXPECT_EQ(b->Cell(0, BusWindow::kMissedColumn), "0");
  EXPECT_EQ(b->Cell(2, BusWindow::kMissedColumn), "0");
  EXPECT_EQ(b->Modules()[2].polls, rounds + 3) << "station 5 is polled every round";
  EXPECT_TRUE(b->StatusText().contains("本轮 1/3 个模块无应答")) << b->StatusText().toStdString();
  present.insert(2);
  ASSERT_GE(Until([&] { return b->Poll().Rounds() >= rounds + 4; }), 0);
  EXPECT_EQ(b->Cell(1, 3), "2");
  b->TogglePoll();
  EXPECT_FALSE(b->Poll().Running());
}

// A row's double-click addresses its module from the main window; station 0 with more
// than one module listed is warned of once.
TEST_F(BusWindowTest, ADoubleClickSetsTheStationBoxAndABroadcastIsWarnedOfOnce) {
  w->TextBox("Slaveaddr")->setText("0");
  EXPECT_TRUE(messages.shown.empty()) << "no modules listed yet";
  w->TextBox("Slaveaddr")->setText("1");
  Scan(1, 6);
  ASSERT_GE(Until([&] { return !b->Scan().Running(); }), 0);
  emit b->Table()->cellDoubleClicked(2, 4);
  EXPECT_EQ(Text("Slaveaddr"), "5");
  w->TextBox("Slaveaddr")->setText("0");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.contains("同时应答")) << messages.shown[0].text.toStdString();
  EXPECT_TRUE(w->MonitorText().contains("应答会互相冲突"));
  w->TextBox("Slaveaddr")->setText("00");
  w->Click("Command12");
  clock.Advance(3000);
  EXPECT_EQ(messages.shown.size(), 1u) << "said once";
}

TEST_F(BusWindowTest, ABadRangeOrAClosedPortSendsNothing) {
  for (const auto& [from, to] : {std::pair{"0", "5"}, std::pair{"9", "3"}, std::pair{"1", "248"}, std::pair{"x", "3"}}) {
    b->FromBox()->setText(from);
    b->ToBox()->setText(to);
    sio.writes.clear();
    b->ToggleScan();
    EXPECT_FALSE(b->Scan().Running());
    EXPECT_EQ(b->StatusText(), "站号范围应为 1~247 且起始不大于结束: 未扫描");
    EXPECT_TRUE(sio.writes.empty());
  }
  w->Click("cmdClosePort");
  b->FromBox()->setText("1");
  b->ToBox()->setText("3");
  b->ToggleScan();
  EXPECT_FALSE(b->Scan().Running());
  b->TogglePoll();
  EXPECT_FALSE(b->Poll().Running());
  EXPECT_TRUE(sio.writes.empty());
}

}  // namespace
}  // namespace tq70::test
