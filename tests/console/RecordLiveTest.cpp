// 工具 → 调试记录 against the simulated module: the PDF's text (pdftotext) and the JSON
// beside it hold the module, the calibration made in the window, and the technician's
// name, which the next record remembers; an existing record is replaced only when asked.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/commissioning/CalibrationWindow.h"
#include "console/commissioning/RecordWindow.h"
#include "tests/console/ChosenFiles.h"
#include "tests/console/LiveConsole.h"
#include "tests/support/TempDir.h"

namespace tq70::test {
namespace {

TEST_F(LiveConsoleTest, TheRecordHoldsTheModuleAndTheWindowsCalibration) {
  StartModule({"--address", "4", "--truth", "50", "--noise", "0", "--sensor-error", "2:1.3", "--sensor-error", "5:-2.0",
               "--fault", "6"});
  LoadWindow();
  Open();
  w->TextBox("Slaveaddr")->setText("4");
  w->OpenCalibration();
  CalibrationWindow* c = w->Calibration();
  c->ReferenceBox()->setText("50");
  c->SamplesBox()->setValue(2);
  // The reference instrument and the tolerance, entered once here, go into the record.
  RecordDetailsForm* d = c->ReferenceDetails();
  d->KindList()->setCurrentIndex(d->KindList()->findData("bath"));
  d->ReferenceNameBox()->setText("Fluke 7103");
  d->ReferenceSerialBox()->setText("B12345");
  d->ReferenceDueBox()->setText("2020-01-31");
  d->UncertaintyBox()->setText("0.05");
  d->ToleranceList()->setCurrentIndex(0);  // IEC 60584-1 class 1: ±1.5 °C for type K at 50 °C
  c->Start();
  ASSERT_TRUE(WaitFor([&] { return c->CurrentPhase() == CalibrationWindow::Phase::Proposed; }, 20000))
      << c->StatusText().toStdString();
  c->Write();
  ASSERT_TRUE(WaitFor([&] { return c->CurrentPhase() == CalibrationWindow::Phase::Done; }, 20000))
      << c->StatusText().toStdString();

  w->OpenRecord();
  RecordWindow* r = w->Record();
  ChosenFiles files;
  r->SetFileChooser(&files);
  files.toSave = QString::fromStdString(dir / "记录.pdf");
  r->OperatorBox()->setText("张工");
  r->NoteBox()->setText("3 号柜, 恒温槽 50 °C");
  EXPECT_EQ(r->Details()->ReferenceSerialBox()->text(), "B12345") << "remembered from 偏移校准";
  r->Save();
  ASSERT_TRUE(r->LastRecord()) << r->StatusText().toStdString() << w->MonitorText().toStdString();
  const int id = r->LastRecord()->info.id;

  const auto text = sim::test::RunCommand({"pdftotext", "-layout", dir / "记录.pdf", "-"});
  ASSERT_EQ(text.exitCode, 0) << text.output;
  std::string page = text.output;
  page.erase(std::unique(page.begin(), page.end(), [](char a, char b) { return a == ' ' && b == ' '; }), page.end());
  // As found: CH2 1.3 high (within class 1), CH5 2.0 low (out of it); as left all on the bath.
  for (const std::string& e :
       {std::string("TQ70 调试记录"), "模块ID " + std::to_string(id) + "\n", std::string("站地址 4\n"),
        std::string("通讯参数 9600, 无校验, 1 停止位\n"), std::string(" °C\n热电偶类型 CH1-CH8 K K K K K K K K"),
        std::string("调试人员 张工"), std::string("现场 / 备注 3 号柜, 恒温槽 50 °C"), std::string("参考类型 恒温槽"),
        std::string("参考仪器 Fluke 7103"), std::string("序列号 B12345"), std::string("2020-01-31 (本记录日期时已过期)"),
        std::string("不确定度 ±0.05 °C"), std::string("允差 IEC 60584-1 1 级"),
        std::string("CH1 K 50.0 50.00 +0.00 0 50.00 +0.00 ±1.5 合格 合格"),
        std::string("CH2 K 50.0 51.30 +1.30 0 → -1.3 50.00 +0.00 ±1.5 合格 合格"),
        std::string("CH5 K 50.0 48.00 -2.00 0 → 2 50.00 +0.00 ±1.5 不合格 合格"),
        std::string("CH6 K 50.0 故障 - 0 - - ±1.5 未校准: 传感器故障 未校准: 传感器故障"),
        std::string("模块 (校准后) 未校准 (CH6)"), std::string("模块 (校准前) 不合格 (CH5)"), std::string("调试人员签字:"),
        std::string("审核人员签字:"), std::string("第 1 页 共 ")})
    EXPECT_NE(page.find(e), std::string::npos) << e << " in\n" << page;

  const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(Slurp(dir / "记录.json"))).object();
  EXPECT_EQ(record["module"].toObject()["id"].toInt(), id);
  EXPECT_EQ(record["module"].toObject()["station"].toInt(), 4);
  EXPECT_TRUE(record["calibrated"].toBool());
  EXPECT_EQ(record["channels"].toArray()[1].toObject()["offset"].toDouble(), -1.3);
  EXPECT_EQ(record["operator"].toString(), "张工");
  EXPECT_EQ(record["module"].toObject()["parity"].toString(), "none");
  EXPECT_EQ(record["channels"].toArray()[4].toObject()["as_found"].toObject()["verdict"].toString(), "fail");
  EXPECT_EQ(record["reference"].toObject()["serial"].toString(), "B12345");
  EXPECT_TRUE(record["tool"].toString().startsWith("tq70-console "));
  EXPECT_TRUE(w->MonitorText().contains("调试记录已保存到 " + files.toSave)) << w->MonitorText().toStdString();

  // The README's picture of the record: TQ70_SCREENSHOT_DIR=docs when it is taken again.
  if (const char* shots = std::getenv("TQ70_SCREENSHOT_DIR")) {
    std::filesystem::copy_file(dir / "记录.pdf", std::string(shots) + "/record.pdf",
                               std::filesystem::copy_options::overwrite_existing);
    QCoreApplication::processEvents();  // the window's new size
    r->grab().save(QString(shots) + "/record-window.png");
  }
  // The next record remembers the technician and the reference; an existing record stays
  // unless the operator agrees.
  EXPECT_EQ(settings.values["Record/Operator"], "张工");
  EXPECT_EQ(settings.values["Record/ReferenceSerial"], "B12345");
  EXPECT_EQ(settings.values["Record/Tolerance"], "class1");
  w->Record()->close();
  const std::string first = Slurp(dir / "记录.pdf");
  messages.answer = false;
  r->Save();
  ASSERT_EQ(messages.asked.size(), 1U);
  EXPECT_TRUE(messages.asked[0].contains(files.toSave));
  EXPECT_EQ(Slurp(dir / "记录.pdf"), first);
}

}  // namespace
}  // namespace tq70::test
