// The trend window from the tools menu, on the real main window over a fake line.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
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

  void SetUp() override {
    LoadAndOpen();
    w->TextBox("Slaveaddr")->setText("1");
    w->Button("cmdTools")->menu()->actions().at(0)->trigger();
    t = w->Trend();
    ASSERT_NE(t, nullptr);
    t->SetWallClock([this] { return 1'700'000'000'000LL + static_cast<std::int64_t>(clock.Now()); });
    t->SetFileChooser(&files);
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
  t->SetChannelShown(1, false);
  EXPECT_EQ(t->DrawnRuns(1), 0);
  t->SetChannelShown(1, true);
  EXPECT_EQ(t->DrawnRuns(1), 1);
}

TEST_F(TrendWindowTest, AnOperatorsButtonWhilePollingIsServedInTurn) {
  t->IntervalList()->setCurrentIndex(0);  // 1 s
  t->ToggleStart();
  clock.Advance(100);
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
  clock.Advance(5000);
  w->Click("cmdClosePort");  // recording keeps what it has
  EXPECT_EQ(t->Recorder().Rows(), 3);
  EXPECT_TRUE(t->RecordText().contains("3 行"));
  t->ToggleRecording();
  EXPECT_FALSE(t->Recorder().Recording());
  std::ifstream csv(path);
  std::string line;
  int rows = -1;
  while (std::getline(csv, line)) ++rows;
  EXPECT_EQ(rows, 3);
}

TEST_F(TrendWindowTest, ARecordingDeletedOrItsFolderRemovedIsSaidAtTheNextRow) {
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
    clock.Advance(2000);
    EXPECT_FALSE(t->Recorder().Recording());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("已被删除或移走")) << messages.shown[0].text.toStdString();
    EXPECT_TRUE(t->RecordText().contains("已被删除或移走")) << t->RecordText().toStdString();
    EXPECT_TRUE(t->Poller().Running()) << "polling goes on";
  }
}

TEST_F(TrendWindowTest, AWriteErrorIsNamedAndPollingGoesOn) {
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

}  // namespace
}  // namespace tq70::test
