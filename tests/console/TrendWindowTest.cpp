// The trend window from the tools menu, on the real main window over a fake line.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QtCharts/QValueAxis>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "console/trend/TrendWindow.h"
#include "tests/console/ChosenFiles.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/support/TempDir.h"

namespace tq70::test {
namespace {

// CH6 in fault, as the demo module.
const std::string kAllTemps = "01 03 10 00 FD FF FB 00 FA 03 E8 00 01 F8 00 00 19 00 64";

class TrendWindowTest : public ConsoleTest {
 protected:
  TempDir dir;
  ChosenFiles files;
  bool answering = true;
  TrendWindow* t = nullptr;

  // The trend window is opened through the tools menu's first action with station 1 set, and its
  // wall clock is tied to the fake clock on a fixed base so row and axis times advance with
  // clock.Advance.
  void SetUp() override {
    LoadAndOpen();
    w->TextBox("Slaveaddr")->setText("1");
    w->Button("cmdTools")->menu()->actions().at(0)->trigger();
    t = w->Trend();
    ASSERT_NE(t, nullptr);
    t->SetWallClock([this] { return 1'700'000'000'000LL + static_cast<std::int64_t>(clock.Now()); });
    t->SetFileChooser(&files);
    // The 8-register poll gets kAllTemps; a request whose fourth byte is 0x1E gets the short
    // register reply that the station-address test reads back as 7.
    sio.onWrite = [this](int port, const ByteArray& r) {
      if (!answering) return;
      if (r[3] == 0x28 && r[5] == 8) sio.Queue(port, Module1::MakeFrame(kAllTemps));
      if (r[3] == 0x1E) sio.Queue(port, Module1::MakeFrame("01 03 02 00 07"));
    };
  }
};

TEST_F(TrendWindowTest, TheToolsMenuOpensTheTrendAndPollingFillsBothWindows) {
  EXPECT_EQ(w->Button("cmdTools")->text(), "工具");
  EXPECT_EQ(w->Button("cmdTools")->menu()->actions().at(0)->text(), "温度趋势…");
  t->ToggleStart();
  // 6500 ms hold several 2 s polls, so CH1 has a line, while CH6, always in fault, has no run at
  // all.
  clock.Advance(6500);
  EXPECT_EQ(Text("CH1"), "25.3");
  EXPECT_EQ(Text("CH6"), "错误");
  EXPECT_EQ(t->ValueText(1), "25.3");
  EXPECT_EQ(t->ValueText(6), "错误");
  EXPECT_EQ(t->ValueText(8), "10");
  EXPECT_TRUE(t->LastGoodText().contains(':'));
  EXPECT_EQ(t->DrawnRuns(6), 0) << "a channel in fault draws nothing";
  EXPECT_EQ(t->DrawnRuns(1), 1);
  EXPECT_FALSE(w->MonitorText().contains("发送: ")) << "polls are quiet by default";
  t->FramesBox()->setChecked(true);
  clock.Advance(2000);
  EXPECT_TRUE(w->MonitorText().contains("发送: "));
  // Hiding a channel removes its runs and showing it again restores them from the kept history.
  t->SetChannelShown(1, false);
  EXPECT_EQ(t->DrawnRuns(1), 0);
  t->SetChannelShown(1, true);
  EXPECT_EQ(t->DrawnRuns(1), 1);
}

TEST_F(TrendWindowTest, AnOperatorsButtonWhilePollingIsServedInTurn) {
  t->IntervalList()->setCurrentIndex(0);  // 1 s
  t->ToggleStart();
  clock.Advance(100);
  // The operator's request comes 100 ms into a poll and must wait its turn; after 4 s both are
  // answered without a missed poll or a reply taken for the wrong request.
  w->Click("Command20");  // the module's station address, while a poll is on the line
  EXPECT_EQ(w->Engine().Waiting(), 1u);
  clock.Advance(4000);
  EXPECT_EQ(Text("fhGPRSaddr"), "7");
  EXPECT_EQ(Text("CH1"), "25.3");
  EXPECT_EQ(t->Poller().Missed(), 0);
  EXPECT_FALSE(w->MonitorText().contains("收到无效数据"));
}

TEST_F(TrendWindowTest, MissedPollsAreGapsCountedAndSaidThenRecover) {
  t->ToggleStart();
  // One good poll comes first, so the silence is a gap between good stretches and CH1's line ends
  // as two runs once answers return.
  clock.Advance(1000);
  answering = false;
  clock.Advance(20000);
  EXPECT_TRUE(t->MissedText().startsWith("无应答 "));
  EXPECT_NE(t->MissedText(), "无应答 0 次");
  EXPECT_TRUE(t->StatusText().startsWith("模块无应答")) << t->StatusText().toStdString();
  answering = true;
  clock.Advance(6000);
  EXPECT_TRUE(t->StatusText().startsWith("采集中"));
  EXPECT_EQ(t->DrawnRuns(1), 2) << "the silence is a gap in the line";
}

TEST_F(TrendWindowTest, ClosingThePortOrDetectingStopsPollingAndKeepsTheChart) {
  t->ToggleStart();
  clock.Advance(5000);
  // Closing the port stops polling but keeps the history and says so in the status line; a start
  // on a closed port is refused there too, with no message box and nothing sent.
  const std::size_t kept = t->History().Size();
  w->Click("cmdClosePort");
  EXPECT_FALSE(t->Poller().Running());
  EXPECT_EQ(t->StatusText(), "串口已关闭: 采集已停止，图和记录保留");
  EXPECT_EQ(t->History().Size(), kept);
  sio.writes.clear();
  t->ToggleStart();
  EXPECT_EQ(t->StatusText(), "串口未打开: 请先打开串口，再开始采集");
  clock.Advance(5000);
  EXPECT_TRUE(sio.writes.empty());
  EXPECT_TRUE(messages.shown.empty()) << "no message box for the trend's refusal";
  w->Click("cmdOpenPort");
  // After polling restarts, closing, clicking Command1 and reopening the port must not start
  // polling again by itself.
  t->ToggleStart();
  ASSERT_TRUE(t->Poller().Running());
  w->Click("cmdClosePort");
  w->Click("Command1");
  w->Click("cmdOpenPort");
  EXPECT_FALSE(t->Poller().Running());
}

TEST_F(TrendWindowTest, RecordingAsksBeforeReplacingAndCountsRows) {
  const auto path = dir.Path() / "run.csv";
  { std::ofstream(path) << "keep me\n"; }
  files.toSave = QString::fromStdString(path.string());
  // Answering no to the replace question keeps the old file and stays idle; answering yes then
  // replaces it.
  messages.answer = false;
  t->ToggleRecording();
  ASSERT_EQ(messages.asked.size(), 1u);
  EXPECT_FALSE(t->Recorder().Recording());
  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "keep me");
  messages.answer = true;
  t->ToggleRecording();
  ASSERT_TRUE(t->Recorder().Recording());
  t->ToggleStart();
  // 5 s at the 2 s default gives polls at 0, 2000 and 4000 ms, so 3 rows; closing the port keeps
  // them.
  clock.Advance(5000);
  w->Click("cmdClosePort");  // recording keeps what it has
  EXPECT_EQ(t->Recorder().Rows(), 3);
  EXPECT_TRUE(t->RecordText().contains("3 行"));
  t->ToggleRecording();
  EXPECT_FALSE(t->Recorder().Recording());
  std::ifstream csv(path);
  std::string line;
  // Starting at -1 leaves the header out of the count.
  int rows = -1;
  while (std::getline(csv, line)) ++rows;
  EXPECT_EQ(rows, 3);
}

TEST_F(TrendWindowTest, ARecordingDeletedOrItsFolderRemovedIsSaidAtTheNextRow) {
  // Polling started in the first pass goes on into the second, which is why it is only started
  // when not running.
  for (const bool wholeFolder : {false, true}) {
    SCOPED_TRACE(wholeFolder ? "folder removed" : "file deleted");
    const auto folder = dir.Path() / (wholeFolder ? "a" : "b");
    std::filesystem::create_directory(folder);
    files.toSave = QString::fromStdString((folder / "run.csv").string());
    messages.shown.clear();
    t->ToggleRecording();
    ASSERT_TRUE(t->Recorder().Recording());
    if (!t->Poller().Running()) t->ToggleStart();
    clock.Advance(4000);
    ASSERT_GE(t->Recorder().Rows(), 2);
    if (wholeFolder) {
      std::filesystem::remove_all(folder);
    } else {
      std::filesystem::remove(folder / "run.csv");
    }
    // The removal is noticed at the next row: recording stops with one message naming it, while
    // polling goes on.
    clock.Advance(2000);
    EXPECT_FALSE(t->Recorder().Recording());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("已被删除或移走")) << messages.shown[0].text.toStdString();
    EXPECT_TRUE(t->RecordText().contains("已被删除或移走")) << t->RecordText().toStdString();
    EXPECT_TRUE(t->Poller().Running()) << "polling goes on";
  }
}

TEST_F(TrendWindowTest, AWriteErrorIsNamedAndPollingGoesOn) {
  // The message names both the path and the reason, and the failed recording does not keep polling
  // from starting.
  files.toSave = "/dev/full";
  messages.answer = true;
  t->ToggleRecording();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.contains("/dev/full"));
  EXPECT_TRUE(messages.shown[0].text.contains("磁盘已满"));
  EXPECT_FALSE(t->Recorder().Recording());
  t->ToggleStart();
  clock.Advance(3000);
  EXPECT_TRUE(t->Poller().Running());
}

// The degree axis: round ticks on its automatic range (the poll holds -0.5 .. 100.0), and
// a range the technician types, kept as typed; a range that is not one is said and the
// automatic range stays.
TEST_F(TrendWindowTest, TheDegreeAxisTicksOnRoundValuesOrKeepsATypedRange) {
  t->ToggleStart();
  clock.Advance(3000);
  QValueAxis* axis = t->DegreeAxis();
  // A round step is 1, 2 or 5 times a power of ten: a step of 20 gives a power of 10 and a ratio
  // of 2; the axis ends must be multiples of the step and still hold -0.5 and 100.0.
  const double step = axis->tickInterval();
  const double power = std::pow(10.0, std::floor(std::log10(step)));
  EXPECT_TRUE(step / power == 1 || step / power == 2 || step / power == 5) << step;
  EXPECT_DOUBLE_EQ(std::remainder(axis->min(), step), 0.0) << axis->min();
  EXPECT_DOUBLE_EQ(std::remainder(axis->max(), step), 0.0) << axis->max();
  EXPECT_LE(axis->min(), -0.5);
  EXPECT_GE(axis->max(), 100.0);

  t->RangeLowBox()->setText("-20");
  t->RangeHighBox()->setText("40");
  // A typed -20..40 is kept exactly, with ticks every 10.
  t->TypedRangeBox()->setChecked(true);
  clock.Advance(2000);
  EXPECT_DOUBLE_EQ(axis->min(), -20);
  EXPECT_DOUBLE_EQ(axis->max(), 40);
  EXPECT_DOUBLE_EQ(axis->tickInterval(), 10);

  // A reversed range, a non-number and an empty range are each refused with the status message,
  // and the axis keeps its automatic, round range.
  for (const auto& [low, high] : {std::pair{"40", "-20"}, std::pair{"abc", "40"}, std::pair{"5", "5"}}) {
    SCOPED_TRACE(std::string(low) + ".." + high);
    t->RangeLowBox()->setText(low);
    t->RangeHighBox()->setText(high);
    clock.Advance(2000);
    EXPECT_EQ(t->StatusText(), "纵轴范围应为两个数字且下限小于上限: 仍按自动范围显示");
    EXPECT_DOUBLE_EQ(std::remainder(axis->min(), axis->tickInterval()), 0.0);
    EXPECT_LE(axis->min(), -0.5);
    EXPECT_GE(axis->max(), 100.0);
  }
}

// The bus's modules each get a channel set, chosen by station; a recording of every
// module has one row per module per poll, with its station.
TEST_F(TrendWindowTest, EachModuleOfTheBusIsAChannelSetAndTheRecordingTakesThemAll) {
  const auto path = dir.Path() / "bus.csv";
  files.toSave = QString::fromStdString(path.string());
  t->AllModulesBox()->setChecked(true);
  t->ToggleRecording();
  ASSERT_TRUE(t->Recorder().Recording());
  // 215 and -35 tenths appear as 21.5 and -3.5; station 2's second poll is missed, so its line
  // breaks into two runs.
  trend::Temps two{}, five{};
  two.fill(215);
  five.fill(-35);
  for (int poll = 0; poll < 3; ++poll) {
    const std::int64_t ms = 1'700'000'000'000LL + poll * 60'000;  // a column each
    t->TakeModule(5, {ms, five});
    t->TakeModule(2, {ms, poll == 1 ? std::optional<trend::Temps>() : two});
  }
  // The station box's own poll feeds list entry 0 but no row of this file, so the recording holds
  // only the 3 × 2 module rows.
  t->ToggleStart();  // the station box's own poll is not a row of this file
  clock.Advance(3000);
  t->ToggleRecording();
  ASSERT_EQ(t->StationList()->count(), 3);
  EXPECT_EQ(t->StationList()->itemText(1), "站 2");
  EXPECT_EQ(t->StationList()->itemText(2), "站 5");
  t->StationList()->setCurrentIndex(2);
  EXPECT_EQ(t->ValueText(1), "-3.5");
  EXPECT_EQ(t->DrawnRuns(1), 1);
  t->StationList()->setCurrentIndex(1);
  EXPECT_EQ(t->ValueText(1), "21.5");
  EXPECT_EQ(t->DrawnRuns(1), 2) << "station 2's missed poll is a gap";
  t->StationList()->setCurrentIndex(0);
  EXPECT_EQ(t->ValueText(1), "25.3");

  std::ifstream csv(path);
  std::string line;
  std::getline(csv, line);
  EXPECT_TRUE(line.starts_with("\xEF\xBB\xBFtime,station,CH1 (°C),")) << line;
  std::vector<std::string> rows;
  while (std::getline(csv, line)) rows.push_back(line);
  // Rows alternate station 5 then 2 for each poll, so rows[3] is station 2's missed second poll:
  // empty cells and "no reply".
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_NE(rows[0].find(",5,-3.5,-3.5,"), std::string::npos) << rows[0];
  EXPECT_TRUE(rows[0].ends_with(",ok"));
  EXPECT_NE(rows[3].find(",2,,,"), std::string::npos) << rows[3];
  EXPECT_TRUE(rows[3].ends_with(",no reply")) << rows[3];
}

}  // namespace
}  // namespace tq70::test
