// 工具 → 批量调试 against the simulated module at its factory settings: the module gets the
// profile with the station of the range, its record lands in the folder, and the progress
// list and the monitor say each step.
#include <QLineEdit>
#include <cstdlib>
#include <QListWidget>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "console/commissioning/BatchWindow.h"
#include "console/commissioning/CommissioningTexts.h"
#include "tests/console/ChosenFiles.h"
#include "tests/console/LiveConsole.h"

namespace tq70::test {
namespace {

// The batch window with a profile giving every channel type J, the records going to
// dir/records, and the stations `range`.
BatchWindow* PrepareBatch(frmMain& w, const sim::test::TempDir& dir, const QString& range) {
  std::ofstream(dir / "plant.json") << R"({"format": "tq70-profile", "version": 1,
      "module": {"types": ["J", "J", "J", "J", "J", "J", "J", "J"]}})";
  std::filesystem::create_directory(dir / "records");
  w.OpenBatch();
  BatchWindow* b = w.Batch();
  b->ProfileBox()->setText(QString::fromStdString(dir / "plant.json"));
  b->StationsBox()->setText(range);
  b->FolderBox()->setText(QString::fromStdString(dir / "records"));
  return b;
}

QString LastLine(BatchWindow* b) { return b->Progress()->item(b->Progress()->count() - 1)->text(); }

TEST_F(LiveConsoleTest, BatchCommissioningGivesTheModuleItsStationAndRecordsIt) {
  StartModule();
  LoadWindow();
  Open();
  BatchWindow* b = PrepareBatch(*w, dir, "3-3");
  // The profile and the folder as the 浏览… buttons choose them; the technician's details.
  b->ProfileBox()->clear();
  b->FolderBox()->clear();
  ChosenFiles files;
  b->SetFileChooser(&files);
  files.toOpen = QString::fromStdString(dir / "plant.json");
  files.folder = QString::fromStdString(dir / "records");
  b->BrowseProfile();
  b->BrowseFolder();
  EXPECT_EQ(b->FolderBox()->text(), files.folder);
  b->Details()->OperatorBox()->setText("李工");
  b->Details()->NoteBox()->setText("3 号柜");
  b->Details()->ReferenceNameBox()->setText("Fluke 7103");
  b->Start();

  ASSERT_TRUE(b->Outcome()) << w->MonitorText().toStdString();
  ASSERT_EQ(b->Outcome()->modules.size(), 1U);
  const module::CommissionedModule& m = b->Outcome()->modules[0];
  ASSERT_TRUE(m.Done()) << m.failure;
  EXPECT_EQ(m.record->config.station, 3);
  EXPECT_EQ(m.record->config.types[7], 1) << "J";
  const std::string name = module::RecordBaseName(3, m.record->info.id);
  EXPECT_TRUE(std::filesystem::exists(dir / ("records/" + name + ".pdf")));
  const std::string json = Slurp(dir / ("records/" + name + ".json"));
  EXPECT_NE(json.find("\"operator\": \"李工\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"note\": \"3 号柜\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"name\": \"Fluke 7103\""), std::string::npos) << json;
  EXPECT_EQ(settings.values["Record/Operator"], "李工") << "remembered for the next record";
  if (const char* shots = std::getenv("TQ70_SCREENSHOT_DIR")) b->grab().save(QString(shots) + "/batch.png");
  EXPECT_EQ(b->Progress()->item(b->Progress()->count() - 1)->text(), texts::BatchFinished(1));
  EXPECT_TRUE(w->MonitorText().contains(texts::BatchFound(3, m.foundId))) << w->MonitorText().toStdString();
  EXPECT_TRUE(w->isEnabled());
  // The station box says 0, the module on the line: the window shows what it now holds.
  for (int ch = 1; ch <= 8; ++ch) EXPECT_EQ(w->List("Array_type_CH" + std::to_string(ch))->currentText(), "J") << ch;
  EXPECT_EQ(Text("fhGPRSaddr"), "3");
  w->TextBox("Slaveaddr")->setText("3");
  EXPECT_TRUE(Transact("Command12")) << "the engine has the port back; the module answers at station 3";

  b->StationsBox()->setText("9-3");
  b->Start();
  EXPECT_EQ(b->Progress()->item(b->Progress()->count() - 1)->text(), texts::kBatchBadStations);
}

// No module at the factory address (the simulated one is at station 4): the loop waits.
// Closing the batch window stops it as 停止 does, and the main window has the port back;
// closing the main window asks, goes on when the operator says no, and stops the batch
// and closes when they say yes. A stop the close did not make comes from the safety
// timer, which fails the test instead of leaving it hanging.
TEST_F(LiveConsoleTest, ClosingEitherWindowStopsABatchThatWaitsForAModule) {
  StartModule({"--address", "4"});
  LoadWindow();
  Open();
  BatchWindow* b = PrepareBatch(*w, dir, "5-6");
  b->show();
  bool safetyStop = false;
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [&] {
    safetyStop = true;
    b->Stop();
  });
  safety.start(30000);
  QTimer::singleShot(1500, b, [&] { b->close(); });
  b->Start();
  EXPECT_FALSE(safetyStop) << "closing the window did not stop the loop";
  ASSERT_TRUE(b->Outcome());
  EXPECT_TRUE(b->Outcome()->stopped);
  EXPECT_EQ(LastLine(b).toStdString(), texts::BatchStopped(0).toStdString());
  EXPECT_TRUE(w->isEnabled());
  w->TextBox("Slaveaddr")->setText("4");
  EXPECT_TRUE(Transact("Command12")) << "the engine has the port back";

  b->show();
  safety.start(30000);
  QTimer::singleShot(1000, w.get(), [&] { w->close(); });  // the operator says no
  QTimer::singleShot(2000, w.get(), [&] {
    EXPECT_TRUE(b->Running()) << "the batch goes on after a no";
    messages.answer = true;
    w->close();
  });
  b->Start();
  EXPECT_FALSE(safetyStop) << "closing the main window did not stop the loop";
  ASSERT_EQ(messages.asked.size(), 2U);
  EXPECT_EQ(messages.asked[0].toStdString(), texts::kBatchCloseQuestion.toStdString());
  EXPECT_TRUE(b->Outcome()->stopped);
  EXPECT_TRUE(WaitFor([&] { return !w->oComm()->PortOpen(); })) << "the main window closed and let the port go";
}

// A module that cannot be recorded (the folder went away after the start) ends the batch:
// the last line says so, where and why, and how many modules were done before it.
TEST_F(LiveConsoleTest, ABatchThatEndsAtAFailedModuleSaysWhereAndWhy) {
  StartModule();
  LoadWindow();
  Open();
  BatchWindow* b = PrepareBatch(*w, dir, "3-4");
  QTimer::singleShot(0, w.get(), [&] { std::filesystem::remove_all(dir / "records"); });
  b->Start();
  ASSERT_TRUE(b->Outcome()) << w->MonitorText().toStdString();
  ASSERT_EQ(b->Outcome()->modules.size(), 1U);
  const module::CommissionedModule& m = b->Outcome()->modules[0];
  ASSERT_FALSE(m.Done());
  const QString last = LastLine(b);
  EXPECT_EQ(last.toStdString(),
            texts::BatchHalted(texts::BatchFailed(3, m.foundId, QString::fromStdString(m.failure)), 0).toStdString());
  EXPECT_TRUE(last.contains(QStringLiteral("站地址 3"))) << last.toStdString();
  EXPECT_TRUE(w->MonitorText().contains(last));
}

}  // namespace
}  // namespace tq70::test
