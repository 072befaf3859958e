// 工具 → 批量调试 against the simulated module at its factory settings: the module gets the
// profile with the station of the range, its record lands in the folder, and the progress
// list and the monitor say each step.
#include <QLineEdit>
#include <QListWidget>
#include <filesystem>
#include <fstream>

#include "console/commissioning/BatchWindow.h"
#include "console/commissioning/CommissioningTexts.h"
#include "tests/console/LiveConsole.h"

namespace tq70::test {
namespace {

TEST_F(LiveConsoleTest, BatchCommissioningGivesTheModuleItsStationAndRecordsIt) {
  StartModule();
  LoadWindow();
  Open();
  std::ofstream(dir / "plant.json") << R"({"format": "tq70-profile", "version": 1,
      "module": {"types": ["J", "J", "J", "J", "J", "J", "J", "J"]}})";
  std::filesystem::create_directory(dir / "records");
  w->OpenBatch();
  BatchWindow* b = w->Batch();
  b->ProfileBox()->setText(QString::fromStdString(dir / "plant.json"));
  b->StationsBox()->setText("3-3");
  b->FolderBox()->setText(QString::fromStdString(dir / "records"));
  b->Start();

  ASSERT_TRUE(b->Outcome()) << w->MonitorText().toStdString();
  ASSERT_EQ(b->Outcome()->modules.size(), 1U);
  const module::CommissionedModule& m = b->Outcome()->modules[0];
  ASSERT_TRUE(m.Done()) << m.failure;
  EXPECT_EQ(m.record->config.station, 3);
  EXPECT_EQ(m.record->config.types[7], 1) << "J";
  const std::string name = module::RecordBaseName(3, m.record->info.id);
  EXPECT_TRUE(std::filesystem::exists(dir / ("records/" + name + ".pdf")));
  EXPECT_TRUE(std::filesystem::exists(dir / ("records/" + name + ".json")));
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

}  // namespace
}  // namespace tq70::test
