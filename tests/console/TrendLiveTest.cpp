// The trend against the simulated module in real time: a few seconds of polls at 1 s
// recorded to a CSV file.
#include <QComboBox>
#include <fstream>

#include "console/trend/TrendWindow.h"
#include "tests/console/ChosenFiles.h"
#include "tests/console/LiveConsole.h"

namespace tq70::test {
namespace {

// The simulated module faults channel 6, and the window polls station 1 at the interval list's
// first entry while recording; WaitFor allows up to 15 s for 4 rows, and each row must end in
// ",fault CH6" with CH6's cell empty.
TEST_F(LiveConsoleTest, TrendPollsTheModuleAndRecordsACsv) {
  StartModule({"--fault", "6"});
  LoadWindow();
  Open();
  w->TextBox("Slaveaddr")->setText("1");
  w->OpenTrend();
  TrendWindow* t = w->Trend();
  ChosenFiles file;
  file.toSave = QString::fromStdString(dir / "trend.csv");
  t->SetFileChooser(&file);
  t->ToggleRecording();
  ASSERT_TRUE(t->Recorder().Recording());
  t->IntervalList()->setCurrentIndex(0);
  t->ToggleStart();
  ASSERT_TRUE(WaitFor([&] { return t->Recorder().Rows() >= 4; }, 15000)) << t->StatusText().toStdString();
  t->ToggleStart();
  t->ToggleRecording();
  EXPECT_EQ(Text("CH6"), "错误");
  EXPECT_EQ(t->ValueText(6), "错误");
  std::ifstream in(dir / "trend.csv");
  std::string line;
  std::getline(in, line);
  EXPECT_TRUE(line.starts_with("\xEF\xBB\xBFtime,CH1"));
  int rows = 0;
  while (std::getline(in, line)) {
    ++rows;
    EXPECT_TRUE(line.ends_with(",fault CH6")) << line;
    EXPECT_NE(line.find(",,"), std::string::npos) << "CH6's cell is empty";
  }
  EXPECT_GE(rows, 4);
  EXPECT_EQ(t->Poller().Missed(), 0);
}

}  // namespace
}  // namespace tq70::test
