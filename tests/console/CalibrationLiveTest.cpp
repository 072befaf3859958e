// 工具 → 偏移校准 against a simulated module whose channels sit at a known truth with
// known sensor errors: the proposals, what is left alone and why, the write through the
// offsets' own composition, the residuals, and a cancel that writes nothing.
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <cstdlib>

#include "console/commissioning/CalibrationWindow.h"
#include "console/commissioning/CommissioningTexts.h"
#include "tests/console/LiveConsole.h"

namespace tq70::test {
namespace {

using Column = CalibrationWindow::Column;
using Phase = CalibrationWindow::Phase;

// Requests of function 06 or 10 among those the module received.
int Writes(const sim::test::SimProcess& module) {
  int n = 0;
  for (const std::string& frame : module.ReceivedFrames()) n += frame.compare(3, 2, "03") != 0 ? 1 : 0;
  return n;
}

class CalibrationLiveTest : public LiveConsoleTest {
 protected:
  CalibrationWindow* c = nullptr;

  void SetUp() override {
    StartModule({"--truth", "100", "--noise", "0", "--sensor-error", "2:1.3", "--sensor-error", "5:-0.8", "--sensor-error", "3:20",
                 "--fault", "6"});
    LoadWindow();
    Open();
    w->TextBox("Slaveaddr")->setText("1");
    w->OpenCalibration();
    c = w->Calibration();
    c->ReferenceBox()->setText("100");
    c->SamplesBox()->setValue(3);
  }

  bool WaitForPhase(Phase phase) {
    return WaitFor([&] { return c->CurrentPhase() == phase; }, 20000);
  }
};

TEST_F(CalibrationLiveTest, ProposesWritesTheGoodChannelsAndShowsTheirResiduals) {
  const QAction* entry = nullptr;
  for (const QAction* a : w->Button("cmdTools")->menu()->actions())
    if (a->text() == texts::kCalibrationEntry) entry = a;
  EXPECT_NE(entry, nullptr) << "工具 offers 偏移校准…";
  for (int ch = 1; ch <= 8; ++ch) EXPECT_TRUE(c->ChannelBox(ch)->isChecked()) << "all eight by default";
  c->ChannelBox(8)->setChecked(false);
  c->ChannelReferenceBox(7)->setText("100.5");

  c->Start();
  ASSERT_TRUE(WaitForPhase(Phase::Proposed)) << c->StatusText().toStdString() << w->MonitorText().toStdString();
  EXPECT_EQ(Writes(*module), 0) << "nothing is written before Write";
  EXPECT_EQ(Text("CH2"), "101.3") << "the main window's CH fields follow the readings";
  const struct {
    int channel;
    const char* mean;
    const char* proposed;
    const char* state;
  } proposals[] = {
      {1, "100.00", "0.0", "无需更改"},
      {2, "101.30", "-1.3", "写入"},
      {3, "120.00", "-", "需要偏移 -20.0, 超出 -12.8~12.7: 不写入"},
      {5, "99.20", "0.8", "写入"},
      {6, "-", "-", "传感器故障: 不写入"},
      {7, "100.00", "0.5", "写入"},
      {8, "100.00", "-", ""},
  };
  for (const auto& p : proposals) {
    SCOPED_TRACE(p.channel);
    EXPECT_EQ(c->CellText(p.channel, Column::kMean), p.mean);
    EXPECT_EQ(c->CellText(p.channel, Column::kProposed), p.proposed);
    EXPECT_EQ(c->CellText(p.channel, Column::kState), QString::fromUtf8(p.state));
  }

  // Meanwhile the operator sets CH8, which is not calibrated, with the main window's 设置.
  w->TextBox("just8")->setText("2");
  ASSERT_TRUE(Transact("Command33"));
  ASSERT_EQ(Writes(*module), 1);

  c->Write();
  ASSERT_TRUE(WaitForPhase(Phase::Done)) << c->StatusText().toStdString();
  // Three channels change: the block write of all eight offsets, CH8 as it is now, then
  // its read-back.
  EXPECT_EQ(Writes(*module), 2);
  EXPECT_TRUE(w->MonitorText().contains("发送: \r\n01 10 01 F4 00 08 10 00 00 FF F3 00 00 00 00 00 08 00 00 00 05 00 14"))
      << w->MonitorText().toStdString();
  // The main window's boxes and lists show what the module now holds.
  for (const auto& [box, text] : {std::pair{"just1", "0"}, {"just2", "-1.3"}, {"just5", "0.8"}, {"just7", "0.5"}, {"just8", "2"}})
    EXPECT_EQ(Text(box), text) << box;
  for (int ch = 1; ch <= 8; ++ch) EXPECT_EQ(w->List("Array_type_CH" + std::to_string(ch))->currentText(), "K") << ch;
  for (const auto& [ch, after, residual] :
       {std::tuple{1, "0.0", "0.00"}, {2, "-1.3", "0.00"}, {3, "0.0", "-"}, {5, "0.8", "0.00"}, {7, "0.5", "0.00"}}) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(c->CellText(ch, Column::kAfter), after);
    EXPECT_EQ(c->CellText(ch, Column::kResidual), residual);
  }
  EXPECT_EQ(c->CellText(8, Column::kAfter), "2.0") << "what CH8 holds now";
  EXPECT_EQ(c->StatusText(), texts::kCalNotVerified) << "CH3 and CH6 could not be calibrated";
  // The README's picture of the window: TQ70_SCREENSHOT_DIR=docs when it is taken again.
  if (const char* shots = std::getenv("TQ70_SCREENSHOT_DIR")) c->grab().save(QString(shots) + "/calibration.png");
  ASSERT_TRUE(c->LastResult());
  EXPECT_EQ(c->LastResult()->channels[1].offsetAfter, -13);
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(Transact("Command12")) << "the engine has the port back";
}

TEST_F(CalibrationLiveTest, CancelStopsTheReadingsAndWritesNothing) {
  c->SamplesBox()->setValue(10);
  c->Start();
  ASSERT_TRUE(WaitFor([&] { return c->StatusText() == texts::CalReading(1, 10); })) << c->StatusText().toStdString();
  c->Cancel();
  EXPECT_EQ(c->CurrentPhase(), Phase::Idle);
  EXPECT_EQ(c->StatusText(), texts::kCalCancelled);
  const int replies = Replies();
  WaitFor([] { return false; }, 2500);
  EXPECT_EQ(Replies(), replies) << "no reading after the cancel";
  c->Write();
  EXPECT_EQ(Writes(*module), 0);

  c->ReferenceBox()->setText("abc");
  c->Start();
  ASSERT_FALSE(messages.shown.empty());
  EXPECT_EQ(messages.shown.back().text, texts::CalBadReference(texts::kCalReference));
  EXPECT_EQ(c->CurrentPhase(), Phase::Idle);
}

}  // namespace
}  // namespace tq70::test
