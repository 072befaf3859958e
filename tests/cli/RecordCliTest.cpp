// The commissioning record and the commission loop of tq70ctl against the simulated
// module: what the PDF and the JSON hold, what is refused before anything is sent, and
// modules brought up one after another.
#include <algorithm>
#include <cstdlib>
#include <iostream>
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

// The text of a PDF's pages (pdftotext -layout), runs of blanks made one.
std::string PageText(const std::string& pdf) {
  const CommandResult text = RunCommand({TQ70_PDFTOTEXT, "-layout", pdf, "-"});
  EXPECT_EQ(text.exitCode, 0) << text.output;
  std::string page = text.output;
  page.erase(std::unique(page.begin(), page.end(), [](char a, char b) { return a == ' ' && b == ' '; }), page.end());
  return page;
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
  std::vector<std::string> expected{"Module identifier " + id.dump() + "\n", "Station address 7\n", "Li Wei", "cabinet 3",
                                    "Line 9600, no parity, 1 stop bit\n", "Tolerance IEC 60584-1 class 2\n",
                                    "Module as left not calibrated (CH1, CH2, CH3, CH4, CH5, CH6, CH7, CH8)",
                                    "CH3 R - ", " -0.5 - - - not", "CH6 E - fault - 0 - - - not", "Page 1 of 1"};
  const char* types = "KJRSTEBN";
  for (int ch = 1; ch <= 8; ++ch) expected.push_back("CH" + std::to_string(ch) + " " + types[ch - 1] + " - ");
  for (const std::string& e : expected) EXPECT_NE(page.find(e), std::string::npos) << e << " in\n" << page;

  const json record = json::parse(Slurp(dir / "record.json"));
  EXPECT_EQ(result["json"], dir / "record.json");
  EXPECT_EQ(record["module"]["id"], id);
  EXPECT_EQ(record["module"]["station"], 7);
  EXPECT_EQ(record["channels"][2]["type"], "R");
  EXPECT_EQ(record["channels"][2]["offset"], -0.5);
  EXPECT_TRUE(record["channels"][5]["reading"].is_null());
  EXPECT_EQ(record["operator"], "Li Wei");
  EXPECT_EQ(record["module"]["parity"], "none");
  EXPECT_EQ(record["module"]["stop"], 1);
  EXPECT_EQ(record["channels"][2]["as_left"]["reason"], "not-in-reference");

  // An existing record is never replaced unless asked, and nothing is sent for it.
  const std::size_t before = module->ReceivedFrames().size();
  const std::string firstPdf = Slurp(pdf);
  const CommandResult again = Ctl({"record", "-o", pdf});
  EXPECT_EQ(again.exitCode, 2) << again.output;
  EXPECT_NE(again.output.find("-o " + pdf + ": the file exists"), std::string::npos) << again.output;
  EXPECT_EQ(again.output.find("--record"), std::string::npos) << again.output;
  EXPECT_EQ(module->ReceivedFrames().size(), before);
  EXPECT_EQ(Slurp(pdf), firstPdf);
  EXPECT_EQ(Ctl({"record", "-o", pdf, "--overwrite"}).exitCode, 0);
}

// A bath at 100 °C against the simulated module whose CH2 probe reads 1.3 high, CH5 2.0
// low and CH6 is in fault, judged by class 1 (±1.5 °C for type K there): the page holds
// every field of the record, the as-found errors are the probes' errors, every channel
// calibrated ends on the bath, CH5 failed as found and CH6 is not calibrated for its
// fault; the file declares itself PDF/A-1b.
TEST_F(RecordCliTest, ACalibrationRecordShowsTheReferenceTheErrorsAndTheVerdicts) {
  StartModule({"--truth", "100", "--noise", "0", "--sensor-error", "2:1.3", "--sensor-error", "5:-2.0", "--fault", "6"});
  const std::string pdf = dir / "bath.pdf";
  const CommandResult r =
      Ctl({"calibrate", "--ref", "100", "--samples", "3", "--interval", "0.05", "--record", pdf, "--operator", "Li Wei",
           "--note", "cabinet 3", "--reference-kind", "bath", "--reference-name", "Fluke 7103", "--reference-serial",
           "B12345", "--reference-due", "2020-01-31", "--reference-uncertainty", "0.05", "--tolerance", "class1"});
  EXPECT_EQ(r.exitCode, 1) << "CH6 cannot be calibrated\n" << r.output;
  const std::string page = PageText(pdf);
  const json id = Json({"read", "id"})["id"];
  for (const std::string& e :
       {std::string("TQ70 commissioning record"), std::string("Record number ID"), std::string("Date "),
        std::string("Commissioned by Li Wei"), std::string("Site / note cabinet 3"),
        "Module identifier " + id.dump() + "\n", std::string("Station address 1\n"),
        std::string("Line 9600, no parity, 1 stop bit"), std::string(" °C\nTypes CH1-CH8 K K K K K K K K"),
        std::string("Kind bath"), std::string("Instrument Fluke 7103"), std::string("Serial number B12345"),
        std::string("Calibration due 2020-01-31 (PAST DUE on the day of this record)"),
        std::string("Uncertainty ±0.05 °C"), std::string("Tolerance IEC 60584-1 class 1"),
        std::string("CH1 K 100.0 100.00 +0.00 0 100.00 +0.00 ±1.5 pass pass"),
        std::string("CH2 K 100.0 101.30 +1.30 0 → -1.3 100.00 +0.00 ±1.5 pass pass"),
        std::string("CH5 K 100.0 98.00 -2.00 0 → 2 100.00 +0.00 ±1.5 fail pass"),
        std::string("CH6 K 100.0 fault - 0 - - ±1.5 not calibrated: not calibrated:"), std::string("sensor fault"),
        std::string("Module as left not calibrated (CH6)"), std::string("Module as found fail (CH5)"),
        std::string("Technician's signature:"), std::string("Reviewer's signature:"), std::string("Date:"),
        std::string("Page 1 of 1"), std::string("tq70ctl V")})
    EXPECT_NE(page.find(e), std::string::npos) << e << " in\n" << page;
  const json record = json::parse(Slurp(dir / "bath.json"));
  EXPECT_EQ(record["channels"][1]["as_found"]["error"], 1.3);
  EXPECT_EQ(record["channels"][4]["as_found"]["error"], -2.0);
  EXPECT_EQ(record["channels"][5]["as_left"]["reason"], "sensor-fault");
  EXPECT_EQ(record["reference"]["due_passed"], true);
  const CommandResult info = RunCommand({"pdfinfo", pdf});
  EXPECT_NE(info.output.find("PDF subtype:    PDF/A-1b"), std::string::npos) << info.output;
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

// What cannot make a record is refused before anything is sent (exit 2), the port free for
// the next command: a name or note that is not UTF-8 (the JSON holds only UTF-8), a record
// whose JSON would be its PDF, a folder that takes no file, details that are no details.
TEST_F(RecordCliTest, WhatCannotMakeARecordIsRefusedBeforeAnythingIsSent) {
  WriteFile(dir / "plant.json", kJProfile);
  std::filesystem::create_directory(dir / "records");
  StartModule();
  const struct {
    std::vector<std::string> command;
    const char* says;
  } cases[] = {
      {{"record", "-o", dir / "r.pdf", "--note", "Kessel \xFC"}, "--note: the text is not UTF-8"},
      {{"record", "-o", dir / "r.pdf", "--operator", "\xC3"}, "--operator: the text is not UTF-8"},
      {{"calibrate", "--ref", "25", "--record", dir / "r.pdf", "--operator", "ok", "--note", "\xE4\xB8"}, "not UTF-8"},
      {{"commission", "--profile", dir / "plant.json", "--stations", "1", "--record-dir", dir / "records", "--operator",
        "\xFF"},
       "not UTF-8"},
      {{"record", "-o", dir / "r.json"}, "its JSON record would be the same file"},
      {{"record", "-o", dir / "R.JSON"}, "its JSON record would be the same file"},
      {{"record", "-o", "/proc/r.pdf"}, "-o /proc/r.pdf: "},
      {{"record", "-o", dir / "r.pdf", "--tolerance", "class3"}, "--tolerance class3"},
      {{"record", "-o", dir / "r.pdf", "--reference-due", "2027-02-29"}, "--reference-due 2027-02-29"},
      {{"record", "-o", dir / "r.pdf", "--reference-kind", "oven"}, "--reference-kind oven"},
      {{"calibrate", "--ref", "25", "--record", dir / "r.pdf", "--reference-uncertainty", "x"}, "--reference-uncertainty"},
      {{"commission", "--profile", dir / "plant.json", "--stations", "1", "--record-dir", "/proc"},
       "--record-dir /proc: the records cannot be written there"},
  };
  for (const auto& c : cases) {
    const CommandResult r = Ctl(c.command);
    EXPECT_EQ(r.exitCode, 2) << c.command[0] << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  EXPECT_TRUE(module->ReceivedFrames().empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir / "records"));
  for (const char* name : {"r.pdf", "r.json", "R.JSON"}) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  EXPECT_EQ(Ctl({"read", "id"}).exitCode, 0) << "the port is free";
}

// A module that fails while the profile is written (the module stops answering): commission
// says which steps were done, which may have been written and which were not sent, as
// apply does, and where and why the run stopped.
TEST_F(RecordCliTest, ACommissionThatFailsSaysTheModulesSteps) {
  WriteFile(dir / "plant.json", R"({"format": "tq70-profile", "version": 1,
      "module": {"baud": 19200, "types": ["J", "J", "J", "J", "J", "J", "J", "J"],
                 "offsets": [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8]}})");
  std::filesystem::create_directory(dir / "records");
  StartModule();
  Spawned run({"--port", module->Link(), "--timeout", "300", "--retries", "0", "commission", "--profile",
               dir / "plant.json", "--stations", "5", "--record-dir", dir / "records"},
              dir / "commission.out");
  ASSERT_TRUE(run.Started());
  // The module stops once the first write of the profile has reached it.
  const auto writeSeen = [&] {
    for (const std::string& frame : module->ReceivedFrames())
      if (frame.compare(3, 2, "06") == 0 || frame.compare(3, 2, "10") == 0) return true;
    return false;
  };
  for (int i = 0; i < 6000 && !writeSeen(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(kill(module->Pid(), SIGSTOP), 0);
  for (int i = 0; i < 3000 && run.Output().find("commission stopped") == std::string::npos; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(kill(module->Pid(), SIGCONT), 0);
  const int exit = run.End(SIGINT);
  const std::string output = run.Output();
  EXPECT_NE(exit, 0) << output;
  EXPECT_NE(output.find("station 5: module ID "), std::string::npos) << output;
  EXPECT_NE(output.find(" NOT commissioned: "), std::string::npos) << output;
  EXPECT_NE(output.find("not sent: the restart"), std::string::npos) << output;
  if (std::getenv("TQ70_SHOW_OUTPUT") != nullptr) std::cerr << output;
  EXPECT_NE(output.find("commission stopped at station 5 (module ID "), std::string::npos) << output;
  EXPECT_NE(output.find("; 0 module(s) done"), std::string::npos) << output;
  EXPECT_TRUE(std::filesystem::is_empty(dir / "records"));
}

}  // namespace
}  // namespace tq70::test::recordcli
