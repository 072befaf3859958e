// tq70ctl listening on the tap of a line that mbpoll (a Modbus master nobody here wrote)
// polls against the simulated module: every exchange with the values the master read,
// the pairing, a time-out, a CRC error on the tap, stations of two masters, zero bytes
// written; its capture read back by Debian's tshark frame for frame. And --capture on a
// command that talks to the module.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/BackgroundProgram.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TapRelay.h"
#include "tests/support/Tshark.h"

namespace tq70::listen::test {
namespace {

using json = nlohmann::json;
using sim::test::CommandResult;
using sim::test::RunCommand;
using sim::test::SimProcess;
using tq70::test::BackgroundProgram;
using tq70::test::TapRelay;
using tq70::test::TempDir;
using namespace std::chrono_literals;

// mbpoll prints one register a line: "[40]: \t250", or "[42]: \t63488 (-2048)".
std::map<int, long> MbpollRegisters(const std::string& output) {
  std::map<int, long> values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    int reg = 0;
    long value = 0;
    if (std::sscanf(line.c_str(), "[%d]: %ld", &reg, &value) == 2) values[reg] = value;
  }
  return values;
}

std::vector<json> JsonLines(const std::string& path) {
  std::vector<json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(json::parse(line));
  return lines;
}

// What one poll of the master asked, in the order the line carried it.
struct Asked {
  std::string station;  // mbpoll's -a: "1" or "3,4"
  int first;
  int count;
  std::vector<std::string> write;  // values written; empty for a read
  std::map<int, long> read;        // what the master read
};

class ListenLive : public ::testing::Test {
 protected:
  // One poll of the master through the tap; a poll the module does not answer is allowed
  // to fail.
  Asked Poll(const std::string& station, int first, int count, std::vector<std::string> write = {}) {
    std::vector<std::string> argv{TQ70_MBPOLL, "-m", "rtu", "-a", station, "-b", "9600", "-P", "none", "-d", "8",
                                  "-s", "1", "-t", "4", "-0", "-1", "-o", "0.5", "-r", std::to_string(first)};
    if (write.empty()) argv.insert(argv.end(), {"-c", std::to_string(count)});
    argv.push_back(tap_->MasterPath());
    argv.insert(argv.end(), write.begin(), write.end());
    const CommandResult result = RunCommand(argv, 30s);
    return {station, first, count, write, MbpollRegisters(result.output)};
  }

  TempDir dir_;
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<TapRelay> tap_;
};

TEST_F(ListenLive, Tq70ctlHearsEveryExchangeOfAnMbpollSessionAndWritesNothing) {
  sim_ = std::make_unique<SimProcess>(dir_, std::vector<std::string>{"--stations", "1,2,3,4", "--truth", "25",
                                                                     "--noise", "0", "--fault", "2:3"});
  ASSERT_TRUE(sim_->Ready()) << sim_->LogText();
  // The third request never reaches the module; the copy of the fourth reply is spoiled.
  tap_ = std::make_unique<TapRelay>(sim_->Link(), TapRelay::Faults{3, 4});
  ASSERT_TRUE(tap_->Ok());
  const std::string capture = dir_ / "heard.pcapng";
  BackgroundProgram ctl({TQ70CTL_BINARY, "--port", tap_->ListenPath(), "--baud", "9600", "--json", "--capture",
                         capture, "listen"},
                        dir_ / "listen.out", dir_ / "listen.err");
  ASSERT_TRUE(tq70::test::WaitUntilOpened(ctl.Pid(), tap_->ListenSlave(), 20));

  // The PLC's polls, then a data logger's on two more stations.
  std::vector<Asked> asked;
  asked.push_back(Poll("1", 40, 8));                 // temperatures
  asked.push_back(Poll("1", 502, 1, {"5"}));         // CH3 offset -> 0.5 (06)
  asked.push_back(Poll("1", 500, 8));                // dropped on the tap: a time-out
  asked.push_back(Poll("2", 40, 8));                 // CH3 in sensor fault
  asked.push_back(Poll("2", 600, 8));                // its copy to the listener is spoiled
  asked.push_back(Poll("2", 600, 8, {"1", "1", "0", "0", "2", "2", "3", "3"}));  // types (10)
  asked.push_back(Poll("3", 40, 8));
  asked.push_back(Poll("4", 30, 6));                 // station to identifier
  asked.push_back(Poll("4", 2000, 1));               // no such register: an exception
  // Every byte has passed the tap once the module answered the last poll.
  const auto settle = std::chrono::steady_clock::now() + 10s;
  while (tap_->Replies() < 8 && std::chrono::steady_clock::now() < settle) std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ctl.Interrupt(), 0) << tq70::test::Slurp(dir_ / "listen.err");

  const std::vector<json> lines = JsonLines(dir_ / "listen.out");
  std::vector<json> exchanges, stray;
  json summary;
  for (const json& line : lines) {
    if (line.contains("summary")) summary = line["summary"];
    else if (line.contains("frame")) stray.push_back(line);
    else exchanges.push_back(line);
  }
  ASSERT_EQ(exchanges.size(), asked.size()) << tq70::test::Slurp(dir_ / "listen.out");
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const json& x = exchanges[i];
    const Asked& a = asked[i];
    EXPECT_EQ(x["station"], std::stoi(a.station)) << i;
    EXPECT_EQ(x["function"], a.write.empty() ? 3 : a.write.size() == 1 ? 6 : 16) << i;
    EXPECT_EQ(x["registers"].front(), a.first) << i;
    EXPECT_EQ(x["registers"].size(), static_cast<std::size_t>(a.count)) << i;
    // Every value read is what the master read.
    for (const json& v : x["values"]) {
      if (v["written"].get<bool>()) continue;
      ASSERT_TRUE(a.read.count(v["register"].get<int>())) << i << " " << v;
      EXPECT_EQ(v["raw"].get<long>(), a.read.at(v["register"].get<int>())) << i << " " << v;
    }
  }
  auto value = [](const json& x, int reg) {
    for (const json& v : x["values"])
      if (v["register"] == reg) return v;
    return json();
  };
  EXPECT_EQ(value(exchanges[0], 40)["field"], "CH1 temperature");
  EXPECT_DOUBLE_EQ(value(exchanges[0], 40)["value"].get<double>(), static_cast<double>(asked[0].read.at(40)) / 10.0);
  EXPECT_EQ(value(exchanges[1], 502)["text"], "0.5");
  EXPECT_EQ(value(exchanges[1], 502)["field"], "CH3 offset");
  EXPECT_FALSE(exchanges[1]["reply_ms"].is_null());
  EXPECT_TRUE(exchanges[2]["timeout"].get<bool>());
  EXPECT_TRUE(exchanges[3]["values"][2]["value"].is_null());
  EXPECT_EQ(exchanges[3]["values"][2]["text"], "错误");
  EXPECT_EQ(asked[3].read.at(42), 0xF800);
  EXPECT_TRUE(exchanges[4]["reply_crc_failed"].get<bool>());
  EXPECT_EQ(value(exchanges[5], 600)["value"], "J");
  EXPECT_EQ(value(exchanges[5], 604)["field"], "CH5 type");
  EXPECT_EQ(value(exchanges[5], 604)["value"], "R");
  EXPECT_EQ(value(exchanges[7], 33)["field"], "identifier");
  EXPECT_EQ(exchanges[8]["exception"], 2);
  for (std::size_t i : {0u, 3u, 6u, 7u})
    for (const json& v : exchanges[i]["values"])
      EXPECT_EQ(v["text"].get<std::string>().empty(), false);
  ASSERT_EQ(stray.size(), 1u);
  EXPECT_EQ(stray[0]["frame"], "crc_failed");

  // One row per station, with the counts.
  ASSERT_EQ(summary["stations"].size(), 4u);
  EXPECT_EQ(summary["stations"][0]["requests"], 3);
  EXPECT_EQ(summary["stations"][0]["timeouts"], 1);
  EXPECT_EQ(summary["stations"][1]["crc_errors"], 1);
  EXPECT_EQ(summary["stations"][3]["exceptions"], 1);
  EXPECT_EQ(summary["crc_failed"], 1);
  EXPECT_EQ(tap_->BytesFromListener(), 0u);

  // tshark decodes every frame as Modbus RTU: the units and function codes on the line, in
  // order, the read replies' registers, and the spoiled copy marked.
  std::string error;
  const auto rows = tq70::test::TsharkRows(TQ70_TSHARK, capture, error);
  ASSERT_EQ(rows.size(), 17u) << error;  // nine requests, eight replies
  std::vector<std::string> units, functions, bad;
  for (const auto& row : rows) {
    EXPECT_NE(row.protocols.find("mbrtu:modbus"), std::string::npos) << row.protocols;
    units.push_back(row.unit);
    functions.push_back(row.function);
    bad.push_back(row.crcError);
  }
  EXPECT_EQ(units, (std::vector<std::string>{"1", "1", "1", "1", "1", "2", "2", "2", "2", "2", "2", "3", "3", "4",
                                             "4", "4", "4"}));
  EXPECT_EQ(functions, (std::vector<std::string>{"3", "3", "6", "6", "3", "3", "3", "3", "3", "16", "16", "3", "3",
                                                 "3", "3", "3", "3"}));  // the exception too, flagged
  EXPECT_EQ(rows[1].registers, "40,41,42,43,44,45,46,47");
  EXPECT_EQ(rows[9].registers, "600,601,602,603,604,605,606,607");
  EXPECT_EQ(rows[14].registers, "30,31,32,33,34,35");
  EXPECT_EQ(bad[8], "1");
  EXPECT_EQ(std::count(bad.begin(), bad.end(), "1"), 1);
}

TEST_F(ListenLive, TheCaptureOfACommandHoldsEveryFrameItSentAndReceived) {
  sim_ = std::make_unique<SimProcess>(dir_, std::vector<std::string>{"--address", "5"});
  ASSERT_TRUE(sim_->Ready()) << sim_->LogText();
  const std::string capture = dir_ / "read.pcapng";
  const CommandResult read = RunCommand({TQ70CTL_BINARY, "--port", sim_->Link(), "--station", "5", "--capture",
                                         capture, "read", "all"});
  ASSERT_EQ(read.exitCode, 0) << read.output;
  std::string error;
  const auto rows = tq70::test::TsharkRows(TQ70_TSHARK, capture, error);
  const auto frames = sim_->ReceivedFrames();
  ASSERT_EQ(rows.size(), 2 * frames.size()) << error;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(rows[2 * i].unit, "5");
    EXPECT_EQ(rows[2 * i + 1].unit, "5");
    EXPECT_EQ(std::stoi(rows[2 * i].function, nullptr, 10), std::stoi(frames[i].substr(3, 2), nullptr, 16));
  }
  // An existing file is left alone, and nothing is sent.
  const CommandResult again = RunCommand({TQ70CTL_BINARY, "--port", sim_->Link(), "--capture", capture, "read", "id"});
  EXPECT_EQ(again.exitCode, 5) << again.output;
  EXPECT_NE(again.output.find("nothing sent"), std::string::npos) << again.output;
  EXPECT_EQ(sim_->ReceivedFrames().size(), frames.size());
}

}  // namespace
}  // namespace tq70::listen::test
