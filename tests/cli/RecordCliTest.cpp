// The commissioning record and the commission loop of tq70ctl against the simulated
// module: what the PDF and the JSON hold, what is refused before anything is sent, and
// modules brought up one after another.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "tests/cli/CliFixture.h"

namespace tq70::test::recordcli {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The record files' names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder, const std::string& extension) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == extension) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool WaitForFiles(const std::string& folder, std::size_t n) {
  for (int i = 0; i < 3000 && Names(folder, ".json").size() < n; ++i) std::this_thread::sleep_for(10ms);
  return Names(folder, ".json").size() >= n;
}

const char* const kJProfile = R"({"format": "tq70-profile", "version": 1,
    "module": {"types": ["J", "J", "J", "J", "J", "J", "J", "J"]}})";

class RecordCliTest : public LiveCliTest {};

// ------------------------------------------------------------------ commissioning record

TEST_F(RecordCliTest, TheRecordHoldsTheModuleInThePdfAndTheJsonBesideIt) {
  StartModule({"--address", "7", "--fault", "6"});
  ASSERT_EQ(Ctl({"set", "type", "all", "K", "J", "R", "S", "T", "E", "B", "N"}).exitCode, 0);
  ASSERT_EQ(Ctl({"set", "offset", "3", "-0.5"}).exitCode, 0);
  const std::string pdf = dir / "record.pdf";
  const json result = Json({"record", "-o", pdf, "--operator", "Li Wei", "--note", "cabinet 3"});
  const json id = Json({"read", "id"})["id"];

  const CommandResult text = RunCommand({TQ70_PDFTOTEXT, "-layout", pdf, "-"});
  ASSERT_EQ(text.exitCode, 0) << text.output;
  std::string page = text.output;  // columns are padded with runs of blanks: one is enough
  page.erase(std::unique(page.begin(), page.end(), [](char a, char b) { return a == ' ' && b == ' '; }), page.end());
  std::vector<std::string> expected{"Module identifier " + id.dump() + "\n", "Station address 7\n", "Li Wei", "cabinet 3"};
  const char* types = "KJRSTEBN";
  for (int ch = 1; ch <= 8; ++ch)
    expected.push_back("CH" + std::to_string(ch) + " " + types[ch - 1] + " " + (ch == 3 ? "-0.5" : "0") + " ");
  for (const std::string& e : expected) EXPECT_NE(page.find(e), std::string::npos) << e << " in\n" << page;

  const json record = json::parse(Slurp(dir / "record.json"));
  EXPECT_EQ(result["json"], dir / "record.json");
  EXPECT_EQ(record["module"]["id"], id);
  EXPECT_EQ(record["module"]["station"], 7);
  EXPECT_EQ(record["channels"][2]["type"], "R");
  EXPECT_EQ(record["channels"][2]["offset"], -0.5);
  EXPECT_TRUE(record["channels"][5]["reading"].is_null());
  EXPECT_EQ(record["operator"], "Li Wei");

  // An existing record is never replaced unless asked, and nothing is sent for it.
  const std::size_t before = module->ReceivedFrames().size();
  const std::string firstPdf = Slurp(pdf);
  const CommandResult again = Ctl({"record", "-o", pdf});
  EXPECT_EQ(again.exitCode, 2) << again.output;
  EXPECT_EQ(module->ReceivedFrames().size(), before);
  EXPECT_EQ(Slurp(pdf), firstPdf);
  EXPECT_EQ(Ctl({"record", "-o", pdf, "--overwrite"}).exitCode, 0);
}

// ------------------------------------------------------------------ commissioning many modules

// Two modules at their factory settings brought up one after the other on the same line
// (the first simulator stopped, a second started on its link): each gets the profile with
// the next station and its record.
TEST_F(RecordCliTest, CommissionGivesModulesBroughtUpInTurnConsecutiveStationsAndRecords) {
  WriteFile(dir / "plant.json", kJProfile);
  std::filesystem::create_directory(dir / "records");
  StartModule();
  const std::string link = module->Link();
  auto run = std::async(std::launch::async, [&] {
    return Run({"--port", link, "commission", "--profile", dir / "plant.json", "--stations", "5-6", "--record-dir",
                dir / "records", "--operator", "Li Wei"});
  });
  const bool first = WaitForFiles(dir / "records", 1);
  module->Stop();
  module = std::make_unique<SimProcess>(dir, std::vector<std::string>{}, "sim2.log");
  ASSERT_TRUE(module->Ready()) << module->LogText();
  const CommandResult done = run.get();
  ASSERT_TRUE(first) << done.output;
  EXPECT_EQ(done.exitCode, 0) << done.output;
  EXPECT_NE(done.output.find("connect the next module"), std::string::npos) << done.output;

  const std::vector<std::string> names = Names(dir / "records", ".json");
  ASSERT_EQ(names.size(), 2U) << done.output;
  for (int i = 0; i < 2; ++i) {
    const json record = json::parse(Slurp(dir / ("records/" + names[static_cast<std::size_t>(i)])));
    EXPECT_EQ(record["module"]["station"], 5 + i);
    EXPECT_EQ(record["channels"][7]["type"], "J");
    EXPECT_EQ(record["operator"], "Li Wei");
    char expected[40];
    std::snprintf(expected, sizeof expected, "station-%02d-ID%05d.json", 5 + i, record["module"]["id"].get<int>());
    EXPECT_EQ(names[static_cast<std::size_t>(i)], expected);
    std::string pdf = expected;
    pdf.replace(pdf.size() - 5, 5, ".pdf");
    EXPECT_TRUE(std::filesystem::exists(dir / ("records/" + pdf))) << pdf;
  }
  EXPECT_EQ(Json({"--station", "6", "read", "station"})["station"], 6) << "the second module runs at station 6";
}

// A module given station 1 stays at the factory address. A look that finds nobody there
// (the module paused for 1.5 s) does not make it a new module: it gets no second station
// and no second record, however long the loop goes on looking.
TEST_F(RecordCliTest, CommissionNeverTakesAModuleOfThisRunAgain) {
  WriteFile(dir / "plant.json", kJProfile);
  std::filesystem::create_directory(dir / "records");
  StartModule();
  Spawned run({"--port", module->Link(), "commission", "--profile", dir / "plant.json", "--stations", "1-2",
               "--record-dir", dir / "records"},
              dir / "commission.out");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(WaitForFiles(dir / "records", 1)) << run.Output();
  ASSERT_EQ(kill(module->Pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(kill(module->Pid(), SIGCONT), 0);
  // Several looks at the module, which answers again.
  for (int i = 0; i < 1000 && run.Output().find("not taken again") == std::string::npos; ++i)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(run.End(SIGINT), 130);
  const std::string output = run.Output();
  EXPECT_EQ(Names(dir / "records", ".json").size(), 1U) << output;
  EXPECT_NE(output.find("commissioned in this run as station 1, answers at the factory address"), std::string::npos)
      << output;
  EXPECT_EQ(output.find("station 2:"), std::string::npos) << output;
}

// A name or a note that is not UTF-8 cannot go into the record's JSON: refused before
// anything is sent, no file written, the port free for the next command.
TEST_F(RecordCliTest, ANameOrNoteThatIsNotUtf8IsRefusedBeforeAnythingIsSent) {
  WriteFile(dir / "plant.json", kJProfile);
  std::filesystem::create_directory(dir / "records");
  StartModule();
  const std::vector<std::vector<std::string>> commands{
      {"record", "-o", dir / "r.pdf", "--note", "Kessel \xFC"},
      {"record", "-o", dir / "r.pdf", "--operator", "\xC3"},
      {"calibrate", "--ref", "25", "--record", dir / "r.pdf", "--operator", "ok", "--note", "\xE4\xB8"},
      {"commission", "--profile", dir / "plant.json", "--stations", "1", "--record-dir", dir / "records", "--operator",
       "\xFF"},
  };
  for (const std::vector<std::string>& command : commands) {
    const CommandResult r = Ctl(command);
    EXPECT_EQ(r.exitCode, 2) << command[0] << ": " << r.output;
    EXPECT_NE(r.output.find("is not UTF-8"), std::string::npos) << r.output;
  }
  EXPECT_TRUE(module->ReceivedFrames().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "r.pdf"));
  EXPECT_TRUE(Names(dir / "records", ".pdf").empty());
  EXPECT_EQ(Ctl({"read", "id"}).exitCode, 0) << "the port is free";
}

}  // namespace
}  // namespace tq70::test::recordcli
