// The 线路监听 window on the tap of a line that mbpoll polls against the simulated module,
// in real time: its table shows the stations with the values the master read, and the
// counts; nothing is written; its capture and the monitor's capture of the window's own
// frames read back by Debian's tshark.
#include <QTableWidget>
#include <atomic>
#include <thread>

#include "console/listen/ListenWindow.h"
#include "module/listen/CaptureLog.h"
#include "tests/console/ChosenFiles.h"
#include "tests/console/LiveConsole.h"
#include "tests/support/TapRelay.h"
#include "tests/support/Tshark.h"

namespace tq70::test {
namespace {

using namespace std::chrono_literals;

class ListenLiveTest : public LiveConsoleTest {
 protected:
  // One poll of mbpoll, the master, through the tap.
  std::string Mbpoll(const std::string& station, int first, int count) {
    return sim::test::RunCommand({TQ70_MBPOLL, "-m", "rtu", "-a", station, "-b", "9600", "-P", "none", "-d", "8", "-s", "1",
                                  "-t", "4", "-0", "-1", "-o", "0.5", "-r", std::to_string(first), "-c",
                                  std::to_string(count), tap->MasterPath()},
                                 30s)
        .output;
  }
  std::unique_ptr<TapRelay> tap;
  ChosenFiles files;
};

TEST_F(ListenLiveTest, TheWindowsTableShowsTheStationsValuesAndCountsOfAPolledLine) {
  module = std::make_unique<sim::test::SimProcess>(dir, std::vector<std::string>{"--stations", "1,2", "--truth", "25",
                                                                                 "--noise", "0", "--fault", "2:3"});
  ASSERT_TRUE(module->Ready()) << module->LogText();
  tap = std::make_unique<TapRelay>(module->Link(), TapRelay::Faults{2, 0});  // the second request gets no answer
  ASSERT_TRUE(tap->Ok());
  sio.Map().SetOverride(1, tap->ListenPath());
  sio.Map().SetUseDefaults(false);
  LoadWindow();
  ASSERT_NO_FATAL_FAILURE(Open());
  w->SetCaptureFileChooser(&files);
  w->OpenListen();
  ListenWindow& l = *w->Listen();
  l.Start();
  ASSERT_TRUE(l.Listening());
  EXPECT_FALSE(w->Button("Command8")->isEnabled());

  std::vector<std::string> said;
  std::atomic<bool> polled{false};
  std::thread master([&] {  // the window's events go on meanwhile
    said.push_back(Mbpoll("1", 40, 8));
    said.push_back(Mbpoll("1", 500, 2));  // dropped on the tap
    said.push_back(Mbpoll("2", 40, 8));
    said.push_back(Mbpoll("2", 30, 4));
    polled = true;
  });
  const bool done = WaitFor([&] { return polled.load(); }, 120000);
  master.join();
  ASSERT_TRUE(done);
  ASSERT_TRUE(WaitFor([&] {
    l.Refresh();
    return l.Table()->rowCount() == 2 && l.Table()->item(1, 1)->text().contains(QStringLiteral("波特率 9600"));
  }, 10000)) << l.FramesText().toStdString();
  EXPECT_TRUE(l.Table()->item(0, 1)->text().startsWith(QStringLiteral("CH1 温度 25, CH2 温度 25")))
      << l.Table()->item(0, 1)->text().toStdString();
  EXPECT_EQ(l.Table()->item(0, 4)->text(), "1");  // the time-out
  EXPECT_TRUE(l.Table()->item(1, 1)->text().contains(QStringLiteral("CH3 温度 错误")));
  EXPECT_TRUE(l.Table()->item(1, 1)->text().contains(QStringLiteral("站地址 2")));
  EXPECT_NE(said[2].find("63488 (-2048)"), std::string::npos) << said[2];
  const QString capture = QString::fromStdString(dir / "window.pcapng");
  files.toSave = capture;
  l.SaveHeard();
  l.Stop();
  EXPECT_TRUE(w->Button("Command8")->isEnabled());
  EXPECT_EQ(tap->BytesFromListener(), 0u);

  std::string error;
  const auto rows = TsharkRows(TQ70_TSHARK, capture.toStdString(), error);
  ASSERT_EQ(rows.size(), 7u) << error;  // four requests, three replies
  std::vector<std::string> units, functions;
  for (const auto& row : rows) {
    units.push_back(row.unit);
    functions.push_back(row.function);
  }
  EXPECT_EQ(units, (std::vector<std::string>{"1", "1", "1", "2", "2", "2", "2"}));
  EXPECT_EQ(functions, (std::vector<std::string>(7, "3")));
  EXPECT_EQ(rows[1].registers, "40,41,42,43,44,45,46,47");
  EXPECT_EQ(rows[6].registers, "30,31,32,33");
}

TEST_F(ListenLiveTest, TheMonitorsCaptureHoldsTheFramesTheWindowSentAndReceived) {
  ASSERT_NO_FATAL_FAILURE(StartModule({"--address", "3"}));
  LoadWindow();
  ASSERT_NO_FATAL_FAILURE(Open());
  w->SetCaptureFileChooser(&files);
  w->TextBox("Slaveaddr")->setText("3");
  ASSERT_TRUE(Transact("Command8"));  // CH1
  const QString capture = QString::fromStdString(dir / "own.pcapng");
  files.toSave = capture;
  w->SaveOwnCapture();
  ASSERT_TRUE(Transact("Command8"));  // after the save: it follows
  w->SaveOwnCapture();
  std::string error;
  const auto rows = TsharkRows(TQ70_TSHARK, capture.toStdString(), error);
  ASSERT_EQ(rows.size(), 4u) << error;
  for (const auto& row : rows) {
    EXPECT_EQ(row.unit, "3");
    EXPECT_EQ(row.function, "3");
  }
  EXPECT_EQ(rows[1].registers, "40");
  EXPECT_EQ(rows[3].registers, "40");
}

}  // namespace
}  // namespace tq70::test
