// tq70ctl end to end: the real program against the simulated module on a pseudo-terminal.
// Every command, the JSON shapes, the exit codes, profiles from one module to another,
// and the frames on the line byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/TickCounter.h"
#include "module/Module.h"
#include "protocol/Module1.h"
#include "serial/PosixSio.h"
#include "tests/support/Pty.h"
#include "tests/support/SimProcess.h"
#include "tq70_build_config.h"
#include "tests/support/TempDir.h"

// posix_spawn in Spawn and in the log test passes this environment on, so each background tq70ctl
// sees the XDG_CONFIG_HOME that SetUp points at the test's own folder.
extern char** environ;

namespace tq70::test {
namespace {

using json = nlohmann::json;
using sim::test::CommandResult;
using sim::test::RunCommand;
using sim::test::SimProcess;
using sim::test::TempDir;
using namespace std::chrono_literals;

// Appends the frame's check bytes through MakeFrame and formats the result as GetHEXString does,
// so the string can be compared directly with the frames the simulator reports in Received.
std::string Hex(const std::string& hexCommand) { return Module1::GetHEXString(Module1::MakeFrame(hexCommand)); }

// A row counts only once its line end is written, so waiting for Lines(csv) >= 3 means the header
// and two whole rows are on disk.
long Lines(const std::string& path) {
  const std::string text = Slurp(path);
  return std::count(text.begin(), text.end(), '\n');
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line runs; binary mode keeps the text byte for byte.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The frames the simulator has taken in so far, in order, as hex strings in the Hex format; the
// tests use it to prove that a refused command sent nothing.
std::vector<std::string> Received(const SimProcess& module) { return module.ReceivedFrames(); }

// Each test gets a fresh temporary folder and at most one simulated module, started on demand by
// StartModule, so no COM map, state file or log is shared between tests.
class CliTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<SimProcess> module;

  // setenv with overwrite 1 replaces any inherited value, and every child started later inherits
  // it.
  void SetUp() override {
    // The COM map comes from this test's own settings file, never the user's.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }

  // Starts the simulator with its files under this test's folder and replaces any module started
  // earlier; a module that never becomes ready fails the test with its log attached.
  void StartModule(const std::vector<std::string>& args = {}) {
    module = std::make_unique<SimProcess>(dir, args);
    ASSERT_TRUE(module->Ready()) << module->LogText();
  }

  // Every child run is bounded at 60 seconds, so a tq70ctl that hangs fails the test and does not
  // stall the suite.
  static CommandResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), TQ70CTL_BINARY);
    return RunCommand(args, 60s);
  }
  // tq70ctl on the simulated module's line.
  CommandResult Ctl(std::vector<std::string> args, const SimProcess* on = nullptr) {
    // The port option goes first, ahead of whatever the caller passed; without `on` this is the
    // fixture's own module, so StartModule must already have run.
    args.insert(args.begin(), {"--port", (on != nullptr ? on : module.get())->Link()});
    return Run(args);
  }
  // The JSON object a command printed; fails the test when it exits otherwise than 0.
  json Json(std::vector<std::string> args, const SimProcess* on = nullptr) {
    // Ctl then puts "--port X" in front of this, so the final order is "--port X --json ..."
    // followed by the caller's arguments.
    args.insert(args.begin(), "--json");
    const CommandResult r = Ctl(args, on);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    try {
      return json::parse(r.output);
    } catch (const json::exception&) {
      ADD_FAILURE() << "not one JSON object: " << r.output;
      return {};
    }
  }
};

// ------------------------------------------------------------------ reads

TEST_F(CliTest, ReadsEveryRegisterInTheDocumentedShapes) {
  // Station 3, a sensor fault on CH6 and parity code 2, which the tool must be told as "--parity
  // even" or it gets no reply.
  StartModule({"--address", "3", "--fault", "6", "--parity", "2"});
  const std::vector<std::string> even{"--parity", "even"};
  // Every read goes out with the even parity the module was started at, followed by the thing to
  // read.
  auto read = [&](const std::string& what) {
    std::vector<std::string> args = even;
    args.insert(args.end(), {"read", what});
    return Json(args);
  };
  const json temps = read("temps");
  EXPECT_EQ(temps["station"], 3);
  ASSERT_EQ(temps["temps"].size(), 8U);
  // Index 5 is CH6, the channel started in fault: the fault is given as null, never as a number.
  EXPECT_TRUE(temps["temps"][5].is_null());  // the sensor fault
  EXPECT_TRUE(temps["temps"][0].is_number());

  EXPECT_EQ(read("offsets"), json::parse(R"({"station":3,"offsets":[0,0,0,0,0,0,0,0]})"));
  EXPECT_EQ(read("types"), json::parse(R"({"station":3,"types":["K","K","K","K","K","K","K","K"]})"));
  EXPECT_EQ(read("station"), json::parse(R"({"station":3,"station_register":3})"));
  EXPECT_EQ(read("baud"), json::parse(R"({"station":3,"baud":9600})"));
  EXPECT_EQ(read("parity"), json::parse(R"({"station":3,"parity":"even"})"));
  EXPECT_EQ(read("stop"), json::parse(R"({"station":3,"stop":1})"));
  EXPECT_TRUE(read("module-temp")["module_temp"].is_number());
  const json id = read("id");
  EXPECT_TRUE(id["id"].is_number_unsigned());

  // "all" gathers every single read into one object: the ten keys checked here and nothing more.
  const json all = read("all");
  for (const char* key :
       {"station", "temps", "offsets", "types", "station_register", "baud", "parity", "stop", "module_temp", "id"})
    EXPECT_TRUE(all.contains(key)) << key;
  EXPECT_EQ(all["id"], id["id"]);
  EXPECT_EQ(all.size(), 10U);

  // Plain text is the window's own display.
  CommandResult plain = Ctl({"--parity", "even", "read", "temps"});
  // In plain text the faulty channel shows the window's own error label in place of a reading.
  EXPECT_NE(plain.output.find("CH6\t错误\n"), std::string::npos) << plain.output;
  plain = Ctl({"--parity", "even", "read", "parity"});
  EXPECT_EQ(plain.output, "EVEN\n");
}

TEST_F(CliTest, VerboseShowsEachFrameAsTheMonitorDoes) {
  StartModule();
  // Frames of the protocol's examples, byte for byte, with the monitor's labels.
  CommandResult r = Ctl({"--verbose", "--station", "1", "read", "temps"});
  // Station 1, function 3, eight registers from 0x0028 (the temperatures), followed by the two
  // check bytes.
  EXPECT_NE(r.output.find("发送: 01 03 00 28 00 08 C4 04\n"), std::string::npos) << r.output;
  // Only the head of the answer is fixed: station 1, function 3 and 0x10, that is 16 data bytes
  // for the eight registers; the readings themselves vary.
  EXPECT_NE(r.output.find("接收: 01 03 10 "), std::string::npos) << r.output;
  r = Ctl({"--verbose", "--station", "1", "set", "offset", "8", "-0.5"});
  // -0.5 is -5 tenths, 0xFFFB as a 16-bit word, written with function 6 to 0x01FB, the register of
  // CH8 (CH1's offset is at 0x01F4).
  EXPECT_NE(r.output.find("发送: " + Hex("01 06 01 Fb FF FB") + "\n"), std::string::npos) << r.output;
  r = Ctl({"--verbose", "--station", "1", "set", "type", "3", "S"});
  // Type S goes out as code 3 to CH3's type register 0x025A.
  EXPECT_NE(r.output.find("发送: " + Hex("01 06 02 5a 00 03") + "\n"), std::string::npos) << r.output;
  EXPECT_EQ(Received(*module).back(), Hex("01 03 02 5a 00 01"));  // the read-back
}

// ------------------------------------------------------------------ writes and exit codes

TEST_F(CliTest, SetWritesReadsBackAndTakesLineSettingsAtTheRestart) {
  StartModule();
  // A single write answers with the value it set and verified true once the register's read-back
  // matched.
  EXPECT_EQ(Json({"set", "offset", "3", "-0.5"}),
            json::parse(R"({"station":1,"set":"offset","channel":3,"value":-0.5,"verified":true})"));
  // "all" takes exactly eight values, CH1 to CH8, and "value" is then the whole array.
  EXPECT_EQ(Json({"set", "offset", "all", "0", "0", "0", "0", "0", "0", "0", "1.5"})["value"],
            json::parse("[0,0,0,0,0,0,0,1.5]"));
  EXPECT_EQ(Json({"set", "type", "all", "K", "J", "R", "S", "T", "E", "B", "N"})["value"],
            json::parse(R"(["K","J","R","S","T","E","B","N"])"));
  EXPECT_EQ(Json({"read", "types"})["types"], json::parse(R"(["K","J","R","S","T","E","B","N"])"));
  EXPECT_EQ(Json({"set", "stop", "2"})["value"], 2);
  EXPECT_EQ(Json({"set", "stop", "1"})["value"], 1);

  // "station" is always the address that answered; the register's value has a key of its own.
  EXPECT_EQ(Json({"set", "station", "9"}), json::parse(R"({"station":1,"set":"station","value":9,"verified":true})"));
  // The reply's "station" is the address that answered (1), while station_register is what is now
  // stored (9), which takes effect only after a restart.
  EXPECT_EQ(Json({"read", "station"}), json::parse(R"({"station":1,"station_register":9})"));
  EXPECT_EQ(Json({"read", "all"})["station_register"], 9);
  // The register is set back to 1 so that the later steps of this test run against a module whose
  // stored station is 1 again.
  EXPECT_EQ(Json({"set", "station", "1"})["value"], 1);

  EXPECT_EQ(Json({"set", "baud", "19200"})["value"], 19200);
  // The rate is only stored: the module goes on answering at 9600 until it restarts.
  EXPECT_EQ(Json({"read", "baud"})["baud"], 19200);  // stored, the line still at 9600
  EXPECT_EQ(Json({"restart"}), json::parse(R"({"station":1,"restarted":true})"));
  // After the restart the module is at 19200, so one 100 ms attempt at the default 9600 gets no
  // reply, which is exit 3.
  EXPECT_EQ(Ctl({"--timeout", "100", "--retries", "0", "read", "baud"}).exitCode, 3);
  // Telling tq70ctl the new rate reaches the module again.
  EXPECT_EQ(Json({"--baud", "19200", "read", "baud"})["baud"], 19200);
}

TEST_F(CliTest, ExitCodesSayWhatWentWrong) {
  StartModule();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  };
  // Each of these is refused as usage (exit 2) before the port is touched, with a message that
  // names the bad argument.
  const Case usage[] = {
      {"no command", {}, 2, "subcommand"},
      {"unknown read", {"read", "colour"}, 2, "colour"},
      {"offset not a number", {"set", "offset", "3", "abc"}, 2, "CH3 value \"abc\""},
      {"offset out of range", {"set", "offset", "3", "4000"}, 2, "out of range"},
      {"channel 9", {"set", "type", "9", "K"}, 2, "channel \"9\""},
      {"seven values for all", {"set", "offset", "all", "1", "2", "3", "4", "5", "6", "7"}, 2, "8 values"},
      {"unknown type letter", {"set", "type", "1", "X"}, 2, "\"X\""},
      {"rate the module lacks", {"set", "baud", "300"}, 2, "\"300\""},
      {"rate the PC lacks", {"set", "baud", "43000"}, 2, "43000"},
      {"station beyond the register", {"set", "station", "70000"}, 2, "70000"},
      {"station 0", {"set", "station", "0"}, 2, "\"0\" is not a station address from 1 to 247"},
      {"station 248", {"set", "station", "248"}, 2, "\"248\" is not a station address from 1 to 247"},
      {"unknown command", {"colour"}, 2, "\"colour\" is not a command"},
      {"station option", {"--station", "300", "read", "id"}, 2, "--station: \"300\" is not a station address"},
      {"PC rate", {"--baud", "12345", "read", "id"}, 2, "--baud 12345"},
      {"scan range", {"scan", "--stations", "9-3"}, 2, "--stations \"9-3\""},
      {"log interval", {"log", "--interval", "0"}, 2, "--interval 0:"},
      {"log count", {"log", "--interval", "1", "--count", "-3"}, 2, "--count -3:"},
      // An empty list is no list of modules, not "every module" (station 0).
      {"empty station list, read", {"read", "temps", "--stations", ""}, 2, "--stations \"\":"},
      {"empty station list, log", {"log", "--interval", "1", "--stations", ""}, 2, "--stations \"\":"},
      {"empty station list, apply", {"apply", "p.json", "--stations", ""}, 2, "--stations \"\":"},
      {"empty station list, scan", {"scan", "--stations", ""}, 2, "--stations \"\":"},
      {"calibration samples", {"calibrate", "--ref", "100", "--samples", "0"}, 2, "--samples 0:"},
  };
  for (const Case& c : usage) {
    const CommandResult r = Ctl(c.args);
    // The name of the case goes into the message, so a failing line says which argument was at
    // fault.
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << ": " << r.output;
  }
  EXPECT_TRUE(Received(*module).empty()) << "bad usage must send nothing";
  // A COM number beyond the map, named with the map's own range.
  CommandResult port = Run({"--port", "300", "read", "id"});
  // Exit 2 for a COM number outside the map, with the map's range named in the message.
  EXPECT_EQ(port.exitCode, 2) << port.output;
  EXPECT_NE(port.output.find("--port 300: COM numbers go from 1 to 100"), std::string::npos) << port.output;

  // No reply at a wrong rate, after the retries.
  CommandResult r = Ctl({"--baud", "19200", "--timeout", "100", "--retries", "1", "read", "temps"});
  EXPECT_EQ(r.exitCode, 3) << r.output;
  // "--retries 1" means one retry after the first attempt, so the message counts 2 attempts.
  EXPECT_NE(r.output.find("2 attempts"), std::string::npos) << r.output;

  // The port cannot be opened: busy (held by another program) and missing.
  {
    // This holder opens the module's port through the same serial layer and keeps it open to the
    // end of the block, so tq70ctl finds the port taken and exits 4.
    PosixSio holder;
    holder.Map().SetOverride(1, module->Link());
    ASSERT_EQ(holder.sio_open(1), 0);
    r = Ctl({"read", "temps"});
    EXPECT_EQ(r.exitCode, 4) << r.output;
    EXPECT_NE(r.output.find("cannot open " + module->Link() + ": held by another program"), std::string::npos)
        << r.output;
  }
  // In English, the path named as it was given.
  r = Run({"--port", dir / "nothing-here", "read", "temps"});
  EXPECT_EQ(r.exitCode, 4) << r.output;
  EXPECT_NE(r.output.find("cannot open " + dir / "nothing-here" + ": no such device\n"), std::string::npos) << r.output;
  // A port given by its path is named by that path alone, and the message never calls it a COM
  // port.
  EXPECT_EQ(r.output.find("COM"), std::string::npos) << r.output;
}

// ------------------------------------------------------------------ profiles

TEST_F(CliTest, DumpThenApplyMakesASecondModuleTheSame) {
  // Module A at station 1 with offsets on CH1, CH2 and CH8 (in tenths) and types set on CH1 to
  // CH3; the baud, parity and stop codes match module B's.
  WriteFile(dir / "a.state",
            "address=1\nbaud=5\nparity=0\nstop=0\noffset1=-5\noffset2=15\noffset8=7\ntype1=1\ntype2=7\ntype3=3\n");
  StartModule({"--state", dir / "a.state"});
  const TempDir otherDir;
  // Module B at station 9: it shares A's baud, parity, stop and CH2 offset, and differs in the
  // station, in the offsets of CH1 and CH8 and in the types of CH1 to CH4.
  WriteFile(otherDir / "b.state", "address=9\nbaud=5\nparity=0\nstop=0\noffset2=15\ntype4=5\n");
  SimProcess other(otherDir, {"--state", otherDir / "b.state"});
  ASSERT_TRUE(other.Ready()) << other.LogText();

  // The profile is taken from module A, the fixture's own module.
  ASSERT_EQ(Ctl({"dump", "-o", dir / "a.json"}).exitCode, 0);
  const json profile = json::parse(Slurp(dir / "a.json"));
  EXPECT_EQ(profile["format"], "tq70-profile");
  EXPECT_EQ(profile["version"], 1);
  // The profile records which tool wrote it, including this build's version.
  EXPECT_EQ(profile["info"]["tool"], std::string("tq70ctl ") + build::kVersion);

  // The same profile applied to module B through the `on` argument of Json.
  const json applied = Json({"apply", dir / "a.json"}, &other);
  EXPECT_EQ(applied["restart"], true);  // the station changes 9 -> 1
  for (const auto& step : applied["steps"]) EXPECT_EQ(step["state"], "done") << step;
  // Offsets CH1 and CH8 differ: one block write. Types CH1-CH4: one block write.
  std::vector<std::string> writes;
  // Reads (function 3) are dropped; each write keeps its first five characters, the station and
  // function bytes, such as "00 10".
  for (const std::string& frame : Received(other))
    if (frame.compare(3, 2, "03") != 0) writes.push_back(frame.substr(0, 5));
  // Station 00 in every write; first the two multi-register writes (function 0x10), for the
  // offsets and then the types, then two single-register writes (function 6).
  EXPECT_EQ(writes, (std::vector<std::string>{"00 10", "00 10", "00 06", "00 06"}));

  const json dumpA = json::parse(Ctl({"dump"}).output);
  const json dumpB = json::parse(Ctl({"dump"}, &other).output);
  // After the apply the "module" sections of both dumps are equal.
  EXPECT_EQ(dumpA["module"], dumpB["module"]);
  // A second apply of the same profile finds no differences, so its "changes" list is empty.
  EXPECT_EQ(Json({"apply", dir / "a.json"}, &other)["changes"].size(), 0U);  // nothing left to do
}

TEST_F(CliTest, AProfileChangingTheLineRestartsAndVerifiesAtTheNewSettings) {
  StartModule();
  WriteFile(dir / "fast.json",
            R"({"format": "tq70-profile", "version": 1, "module": {"baud": 19200, "parity": "even", "stop": 2}})");
  // A dry run plans the writes and reports them as frames without sending any of them.
  const json dry = Json({"apply", "--dry-run", dir / "fast.json"});
  EXPECT_EQ(dry["frames"].size(), 4U);  // baud, parity, stop, restart
  // Baud code 6 (19200) goes to register 0x001F with function 6, at station 0.
  EXPECT_EQ(dry["frames"][0], Hex("00 06 00 1F 00 06"));
  // Only reads (function 3) reach the module during a dry run, so nothing is written.
  for (const std::string& frame : Received(*module)) EXPECT_EQ(frame.substr(3, 2), "03") << "a dry run writes nothing";

  const json applied = Json({"apply", dir / "fast.json"});
  // Five steps: one for each of the three line settings, then the restart, then a check at the new
  // settings.
  ASSERT_EQ(applied["steps"].size(), 5U);
  EXPECT_EQ(applied["steps"][3], json::parse(R"({"what":"the restart","state":"done"})"));
  EXPECT_EQ(applied["steps"][4], json::parse(R"({"what":"the check at the new settings","state":"done"})"));
  // After the apply the module answers only when tq70ctl is told all three new line settings.
  EXPECT_EQ(Json({"--baud", "19200", "--parity", "even", "--stop", "2", "read", "baud"})["baud"], 19200);
}

TEST_F(CliTest, BadProfilesAreRefusedNamingTheFaultWithNothingSent) {
  StartModule();
  // The prefix leaves the object open, so each case adds its own "module" and closes it, or leaves
  // it cut short on purpose.
  const std::string head = R"({"format": "tq70-profile", "version": 1, )";
  struct Case {
    const char* name;
    std::string text;
    const char* says;
  };
  // The first two cases test how JSON that will not parse is reported; the rest test validation,
  // where the message names the key path (e.g. module.offsets[3]) and the rule it breaks.
  const Case cases[] = {
      {"truncated", head + R"("module": {"station": 1,)", "line 1, column"},
      {"not JSON", "station=1\n", "not valid JSON"},
      {"empty file", "", "not valid JSON"},
      {"second line", "{\n  \"format\": tq70\n}", "line 2, column"},
      {"an array", "[1, 2]", "a profile is a JSON object"},
      {"format missing", R"({"version": 1, "module": {}})", "format"},
      {"newer version", R"({"format": "tq70-profile", "version": 2, "module": {}})", "version 2"},
      {"unknown top key", head + R"("module": {}, "colour": 1})", "colour: unknown key"},
      {"unknown module key", head + R"("module": {"rate": 9600}})", "module.rate: unknown key"},
      {"unknown info key", head + R"("module": {}, "info": {"user": "x"}})", "info.user: unknown key"},
      {"repeated key", head + R"("module": {"station": 1, "station": 2}})", "station: repeated key"},
      {"station as text", head + R"("module": {"station": "1"}})", "module.station: must be a whole number"},
      {"station 0", head + R"("module": {"station": 0}})", "module.station: 0 is not a station"},
      {"station fraction", head + R"("module": {"station": 1.5}})", "module.station: must be a whole number"},
      {"baud unknown", head + R"("module": {"baud": 12345}})", "module.baud: 12345"},
      {"baud the PC lacks", head + R"("module": {"baud": 43000}})", "module.baud: 43000"},
      {"parity", head + R"("module": {"parity": "mark"}})", "module.parity"},
      {"stop", head + R"("module": {"stop": 3}})", "module.stop"},
      {"seven types", head + R"("module": {"types": ["K","K","K","K","K","K","K"]}})", "module.types: must be an array of 8"},
      {"type letter", head + R"("module": {"types": ["K","K","K","K","K","K","Q","K"]}})", "module.types[6]"},
      {"offset too big", head + R"("module": {"offsets": [0,0,0,4000,0,0,0,0]}})", "module.offsets[3]: 4000 is out of range"},
      {"offset as text", head + R"("module": {"offsets": [0,0,0,0,0,0,0,"1"]}})", "module.offsets[7]"},
      {"info of a wrong type", head + R"("module": {}, "info": {"date": 5}})", "info.date"},
      {"module missing", R"({"format": "tq70-profile", "version": 1})", "module: missing"},
      {"a number beyond double", head + R"("module": {"offsets": [0,0,0,0,0,0,0,1e400]}})", "number overflow"},
      {"nested 100000 deep", head + R"("module": {"station": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}}",
       "nested deeper than 16 levels"},
  };
  // The same file name is used for each case in turn; every refusal must be exit 2, name the fault
  // and say that nothing was sent.
  for (const Case& c : cases) {
    WriteFile(dir / "bad.json", c.text);
    const CommandResult r = Ctl({"apply", dir / "bad.json"});
    EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find("nothing was sent"), std::string::npos) << c.name << ": " << r.output;
  }
  EXPECT_EQ(Ctl({"apply", dir / "no-such.json"}).exitCode, 2);
  // Opening a FIFO for reading blocks until a writer comes, so the profile must be refused as not
  // a regular file before any attempt to read it.
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  const CommandResult fifo = Ctl({"apply", dir / "fifo.json"});
  EXPECT_EQ(fifo.exitCode, 2) << fifo.output;
  EXPECT_NE(fifo.output.find("not a regular file"), std::string::npos) << fifo.output;
  EXPECT_TRUE(Received(*module).empty()) << "a bad profile must send nothing";
}

TEST_F(CliTest, APlanTheLineCannotFollowSendsNothingAndLeavesThePortFree) {
  StartModule();
  {
    // The module stores 43000, a rate the PC has no code for (tq70ctl refuses to set it).
    PosixSio sio;
    sio.Map().SetOverride(1, module->Link());
    SteadyTickCounter ticks;
    module::Link link(sio, ticks, module::SleepMs);
    ASSERT_EQ(link.Open(1, {}), 0);
    module::ModuleClient client(link, 0, {1000, 2});
    // Leaving the block closes the port, so tq70ctl can open it next.
    client.WriteAndVerify(Module1::Req::BaudWrite, 0, {8}, Module1::Req::BaudRead, {8});
  }
  // Frames counted from here on are the ones tq70ctl itself sends.
  const std::size_t before = Received(*module).size();
  WriteFile(dir / "station.json", R"({"format": "tq70-profile", "version": 1, "module": {"station": 2}})");
  // A station change needs a restart, after which the module would be at 43000, which the PC
  // cannot follow, so the whole plan is refused.
  const CommandResult r = Ctl({"apply", dir / "station.json"});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("baud rate would be 43000"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("nothing was written"), std::string::npos) << r.output;
  const auto frames = Received(*module);
  // Reads (function 3) are allowed while the plan is made; every frame after `before` must be one.
  for (std::size_t i = before; i < frames.size(); ++i) EXPECT_EQ(frames[i].substr(3, 2), "03") << frames[i];
  // The stored station is still 1 and this read opens the port, which shows both that nothing was
  // written and that the port was released.
  EXPECT_EQ(Json({"read", "station"})["station_register"], 1) << "the port is free and nothing was written";
}

TEST_F(CliTest, DumpWritesOnlyItsOwnFilesAndTellsAWriteErrorApart) {
  StartModule();
  const std::string target = dir / "x.json";
  // A file with the name dump could use for its own work file already exists; dump must leave it
  // as it was.
  WriteFile(target + ".part", "the user's own notes");
  ASSERT_EQ(Ctl({"dump", "-o", target}).exitCode, 0);
  EXPECT_EQ(Slurp(target + ".part"), "the user's own notes");
  EXPECT_EQ(json::parse(Slurp(target))["format"], "tq70-profile");

  // A folder that takes no file: refused before the module is asked.
  const std::size_t asked = Received(*module).size();
  // Part of the path is the file x.json, so no file can be made below it; this is refused with
  // exit 2 before any frame is sent.
  CommandResult r = Ctl({"dump", "-o", target + "/y.json"});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("cannot write there: a part of the path is not a folder; nothing sent"), std::string::npos)
      << r.output;
  EXPECT_EQ(Received(*module).size(), asked);

  // The disk fills (no file may grow: ulimit -f 0) after the module was read.
  const std::string previous = Slurp(target);
  // "trap ''" ignores SIGXFSZ, so the write fails with an error where the signal would otherwise
  // end the program; "ulimit -f 0" lets no file grow at all.
  r = RunCommand({"/bin/sh", "-c",
           "trap '' XFSZ; ulimit -f 0; exec '" + std::string(TQ70CTL_BINARY) + "' --port '" + module->Link() +
               "' dump -o '" + target + "'"}, 60s);
  EXPECT_EQ(r.exitCode, 5) << r.output;
  EXPECT_NE(r.output.find("the profile could not be written (the file would be too large)"), std::string::npos)
      << r.output;
  // The module has already been read, so the message must not claim that nothing was sent.
  EXPECT_EQ(r.output.find("nothing sent"), std::string::npos) << r.output;
  // The earlier profile is still whole: the new one never replaced it.
  EXPECT_EQ(Slurp(target), previous);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    if (entry.path().filename().string().find("x.json") != std::string::npos) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // After the failed write only the profile and the user's own .part file remain, and no work file
  // of dump's is left behind.
  EXPECT_EQ(names, (std::vector<std::string>{"x.json", "x.json.part"})) << "no temporary file left";
}

TEST_F(CliTest, WithJsonAFailureIsOneObjectOnStandardOutput) {
  StartModule();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* failure;
    std::string says;
  };
  const Case cases[] = {
      {{"colour"}, 2, "usage", "\"colour\" is not a command"},
      {{"read", "colour"}, 2, "usage", "colour"},
      {{"set", "station", "300"}, 2, "usage", "300"},
      {{"--port", dir / "nothing-here", "read", "temps"}, 4, "port", "no such device"},
      {{"--port", dir / "nothing-here", "detect"}, 4, "port", "cannot open " + dir / "nothing-here" + ": no such device"},
      {{"--baud", "19200", "--timeout", "100", "--retries", "0", "read", "temps"}, 3, "no_reply", "no valid reply"},
      {{"--baud", "19200", "--timeout", "100", "--retries", "0", "scan", "--stations", "1-2"}, 3, "no_reply", "1-2"},
  };
  for (const Case& c : cases) {
    // Each argument is put in single quotes so that paths pass through the shell unchanged.
    std::string command = "exec '" + std::string(TQ70CTL_BINARY) + "' --json";
    // The port cases bring their own --port, and every other case is aimed at the simulated
    // module.
    if (c.args.front() != "--port") command += " --port '" + module->Link() + "'";
    for (const std::string& a : c.args) command += " '" + a + "'";
    // Standard error is discarded, so this checks that the failure object alone, and nothing else,
    // is on standard output.
    const CommandResult r = RunCommand({"/bin/sh", "-c", command + " 2>/dev/null"}, 60s);
    EXPECT_EQ(r.exitCode, c.exitCode) << command << ": " << r.output;
    json out;
    try {
      out = json::parse(r.output);
    } catch (const json::exception&) {
      ADD_FAILURE() << command << ": not one JSON object: " << r.output;
      continue;
    }
    // The object repeats the exit code, says which kind of failure it was, and gives the message
    // under "error".
    EXPECT_EQ(out["exit_code"], c.exitCode) << r.output;
    EXPECT_EQ(out["failure"], c.failure) << r.output;
    EXPECT_NE(out["error"].get<std::string>().find(c.says), std::string::npos) << r.output;
  }
}

TEST_F(CliTest, HelpNamesTheProgram) {
  // The help text names the program, both at the top level and for each subcommand.
  EXPECT_NE(Run({"--help"}).output.find("Usage: tq70ctl [OPTIONS] SUBCOMMAND"), std::string::npos);
  EXPECT_NE(Run({"read", "--help"}).output.find("Usage: tq70ctl read [OPTIONS] what"), std::string::npos);
}

// tq70ctl started in the background, its standard output and error in `output`.
pid_t Spawn(std::vector<std::string> argv, const std::string& output) {
  argv.insert(argv.begin(), TQ70CTL_BINARY);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Standard error is made a copy of the file opened as standard output, so both streams end up in
  // the one file in the order they were written.
  posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = -1;
  // A failed spawn gives -1; the callers check for a pid above 0 before they use it.
  if (posix_spawn(&pid, args[0], &files, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// Whether another program could open the port now: no exclusive mark is left on it.
bool Free(const std::string& link) {
  // A PosixSio of its own maps COM1 to the link, so this open goes through the same exclusive
  // check that makes tq70ctl say "held by another program".
  PosixSio sio;
  sio.Map().SetOverride(1, link);
  const bool opens = sio.sio_open(1) == 0;
  // The port is closed again at once, so the check itself never holds it.
  if (opens) sio.sio_close(1);
  return opens;
}

// Whether `pid` has the device behind `link` open.
bool Holds(pid_t pid, const std::string& link) {
  std::error_code ec;
  // Resolves the symbolic link to the terminal device; when that fails, the error code leaves
  // `device` empty and no descriptor is read.
  const std::string device = std::filesystem::canonical(link, ec);
  // Every entry in /proc/<pid>/fd is a link to the file it has open; any error, such as the
  // process having ended, stops the loop, and the answer is false.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec) == device) return true;
  return false;
}

// The exit code of `pid`, or -1 when it has not ended within a minute (then killed) or
// ended by a signal (-2).
int ExitCodeOf(pid_t pid) {
  int status = 0;
  // 6000 checks 10 ms apart come to about a minute.
  for (int i = 0; i < 6000; ++i) {
    // WNOHANG returns at once while the process still runs, so a child that never ends cannot
    // block the test.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// A stop signal while tq70ctl waits for a module that does not answer (stopped with
// SIGSTOP) ends the transaction under way at its next wait, through every retry and every
// wait for a late answer, and lets the port go: the next program opens it.
TEST_F(CliTest, EverySignalEndsTheCommandAtOnceAndReleasesThePort) {
  StartModule();
  // The offset on CH1 gives the apply something to write, so it reaches the module and waits on
  // it.
  WriteFile(dir / "p.json", R"({"format": "tq70-profile", "version": 1, "module": {"offsets": [1,0,0,0,0,0,0,0]}})");
  struct Case {
    const char* name;
    int signal;
    std::vector<std::string> command;
    int exitCode;
  };
  // Each exit code is 128 plus the signal's number: SIGINT 2 gives 130, SIGTERM 15 gives 143,
  // SIGHUP 1 gives 129, SIGQUIT 3 gives 131; the endless log treats Ctrl+C as its normal end, so
  // 0.
  const Case cases[] = {
      {"read, Ctrl+C", SIGINT, {"read", "temps"}, 130},
      {"apply, kill", SIGTERM, {"apply", dir / "p.json"}, 143},
      {"log of 5 rows, the terminal closed", SIGHUP, {"log", "--interval", "1", "--count", "5", "-o", dir / "l.csv"}, 129},
      {"endless log, Ctrl+C: its normal end", SIGINT, {"log", "--interval", "1"}, 0},
      {"calibrate, Ctrl+\\", SIGQUIT, {"calibrate", "--ref", "100"}, 131},
      {"record, Ctrl+C", SIGINT, {"record", "-o", dir / "r.pdf"}, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stopped simulator keeps its line open but answers nothing.
    ASSERT_EQ(kill(module->Pid(), SIGSTOP), 0);
    // Unanswered attempts of 400 ms, each retry after a wait for the late answer: without
    // the stop, 16 s and exit 3.
    std::vector<std::string> argv{"--port", module->Link(), "--timeout", "400", "--retries", "20"};
    argv.insert(argv.end(), c.command.begin(), c.command.end());
    // Each case writes its output to the same file, and the output is shown only when the exit
    // code is wrong.
    const pid_t pid = Spawn(argv, dir / "out.txt");
    ASSERT_GT(pid, 0);
    // Waits up to 10 s until tq70ctl has the port open, so the signal comes during the transaction
    // and not during start-up.
    for (int i = 0; i < 1000 && !Holds(pid, module->Link()); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(Holds(pid, module->Link()));
    std::this_thread::sleep_for(600ms);  // into the first retry's wait for a late answer
    kill(pid, c.signal);
    EXPECT_EQ(ExitCodeOf(pid), c.exitCode) << Slurp(dir / "out.txt");
    // The port must be free right after the exit: no exclusive mark is left behind.
    EXPECT_TRUE(Free(module->Link()));
    // The simulator is resumed so that the next case starts from a module that runs.
    ASSERT_EQ(kill(module->Pid(), SIGCONT), 0);
  }
  // A record stopped before it had anything leaves no PDF behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "r.pdf"));
}

// What a command had when a signal or a closed reader ended it is kept: the log's rows
// (each whole), the calibration's table of the readings so far.
TEST_F(CliTest, AnInterruptedLogOrCalibrationKeepsWhatItHad) {
  // With no noise every reading is exactly 100.0, so the means checked below can be compared as
  // equal.
  StartModule({"--truth", "100", "--noise", "0"});
  const std::string csv = dir / "t.csv";
  pid_t pid = Spawn({"--port", module->Link(), "--timeout", "400", "--retries", "20", "log", "--interval", "0.05",
                     "--count", "1000", "-o", csv},
                    dir / "out.txt");
  // Waits up to 10 s for the header and two rows.
  for (int i = 0; i < 1000 && Lines(csv) < 3; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(kill(module->Pid(), SIGSTOP), 0);
  // 600 ms brings tq70ctl, with its 400 ms attempts, into its first retry's wait before the
  // hangup.
  std::this_thread::sleep_for(600ms);
  kill(pid, SIGHUP);
  EXPECT_EQ(ExitCodeOf(pid), 129) << Slurp(dir / "out.txt");
  EXPECT_TRUE(Free(module->Link()));
  ASSERT_EQ(kill(module->Pid(), SIGCONT), 0);
  const std::string text = Slurp(csv);
  EXPECT_GE(Lines(csv), 3);
  // The rows kept on the hangup are whole: the file ends with a line end.
  EXPECT_EQ(text.back(), '\n');

  // Standard output goes to calibration.json, so the table printed at the interrupt can be read
  // back as JSON.
  pid = Spawn({"--port", module->Link(), "--json", "calibrate", "--ref", "100", "--samples", "1000", "--interval", "0.05"},
              dir / "calibration.json");
  // The temperature read at station 0 in hex, the frame that calibrate sends once per sample.
  const std::string tempsRead = Hex("00 03 00 28 00 08");
  const auto readings = [&] {
    const auto frames = Received(*module);
    return std::count(frames.begin(), frames.end(), tempsRead);
  };
  const auto before = readings();
  // Waits until five more readings have reached the module, so the interrupt falls in the middle
  // of the 1000 samples.
  for (int i = 0; i < 1000 && readings() < before + 5; ++i) std::this_thread::sleep_for(10ms);
  kill(pid, SIGINT);
  EXPECT_EQ(ExitCodeOf(pid), 130);
  const json run = json::parse(Slurp(dir / "calibration.json"));
  ASSERT_EQ(run["channels"].size(), 8U) << run.dump();
  for (const json& c : run["channels"]) {
    // Every channel is marked stopped, with the mean of the readings it had.
    EXPECT_EQ(c["state"], "stopped") << c;
    EXPECT_EQ(c["mean"], 100.0) << c;
  }
  // The error says that nothing was written, since the write comes only after all the samples.
  EXPECT_NE(run["error"].get<std::string>().find("nothing was written"), std::string::npos) << run.dump();

  // A reader of standard output that has gone ends the log as a failed write does.
  const CommandResult r = RunCommand(
      {"/bin/sh", "-c", "{ { \"$0\" --port \"$1\" log --interval 0.05 2>&3; echo \"exit $?\" >&3; } | head -n 3 >/dev/null; } 3>&1",
       TQ70CTL_BINARY, module->Link()},
      60s);
  // The broken pipe is reported as a write error with exit 5.
  EXPECT_NE(r.output.find("could not be written (its reader has gone)\nexit 5\n"), std::string::npos) << r.output;
  EXPECT_TRUE(Free(module->Link()));
}

// ------------------------------------------------------------------ ports, detect, scan, log

TEST_F(CliTest, PortsAndDetectUseTheConsolesMap) {
  StartModule({"--baud", "6", "--address", "4"});  // 19200: the walk has to try the slower rates first
  std::filesystem::create_directories(dir / "config/tq70-console");
  // The COM map is read from the test's own config folder, which SetUp made the XDG_CONFIG_HOME,
  // and it maps COM1 to the module's link.
  WriteFile(dir / "config/tq70-console/tq70-console.conf", "[Ports]\nCOM1=" + module->Link() + "\n");

  const json ports = Json({"ports"});
  ASSERT_FALSE(ports["ports"].empty());
  // COM1 is listed with its path, as one that opens, with no reason given ("why" is null).
  EXPECT_EQ(ports["ports"][0],
            json({{"port", 1}, {"name", "COM1"}, {"path", module->Link()}, {"opens", true}, {"why", nullptr}}));

  // Without --port, detect walks the ports in the map and tries each rate until a module answers.
  CommandResult r = Run({"--json", "--verbose", "detect"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The probe: station 0, function 3, five registers from 0x0000.
  EXPECT_NE(r.output.find("发送: 00 03 00 00 00 05 84 18\n"), std::string::npos);  // the detector's probe
  // --verbose puts frame lines first, so parsing starts at the first brace.
  const json found = json::parse(r.output.substr(r.output.find('{')));
  EXPECT_EQ(found, json({{"port", 1}, {"name", "COM1"}, {"path", module->Link()}, {"baud", 19200}, {"station", 4}}));

  // A port named "COM1" is resolved through the same map.
  EXPECT_EQ(json::parse(Run({"--json", "--port", "COM1", "--baud", "19200", "read", "station"}).output)["station"], 4);

  // --port narrows the search to that port; a port given by its path is named by it.
  EXPECT_EQ(Json({"detect"}), json({{"port", nullptr}, {"name", module->Link()}, {"path", module->Link()},
                                    {"baud", 19200}, {"station", 4}}));
  r = Run({"--port", dir / "nothing-here", "detect"});
  EXPECT_EQ(r.exitCode, 4) << r.output;
  EXPECT_NE(r.output.find("cannot open " + dir / "nothing-here" + ": no such device"), std::string::npos) << r.output;
}

TEST_F(CliTest, PortsLooksAtATerminalInUseWithoutTouchingIt) {
  // Another program's terminal: canonical with echo, four bytes it has not read yet.
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_NONBLOCK
  // keeps the open from waiting.
  const int held = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(held, 0);
  termios mode{};
  ASSERT_EQ(::tcgetattr(held, &mode), 0);
  // Canonical mode with echo: the modes that ports must leave as they were.
  mode.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(::tcsetattr(held, TCSANOW, &mode), 0);
  // Written on the master side, these four bytes wait unread on the slave side.
  ASSERT_TRUE(pty.Write({'a', 'b', 'c', '\n'}));
  auto unread = [held] {
    int count = -1;
    ::ioctl(held, FIONREAD, &count);
    return count;
  };
  // Waits up to about 500 ms for the line to arrive on the slave side.
  for (int i = 0; i < 500 && unread() < 4; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(unread(), 4);
  std::filesystem::create_directories(dir / "config/tq70-console");
  WriteFile(dir / "config/tq70-console/tq70-console.conf", "[Ports]\nCOM70=" + pty.LinkPath() + "\n");

  // Listing the port opens it for a look, and the modes and the unread bytes checked below must
  // come through unchanged.
  const CommandResult r = Run({"--json", "ports"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\"name\":\"COM70\""), std::string::npos) << r.output;

  termios after{};
  ASSERT_EQ(::tcgetattr(held, &after), 0);
  EXPECT_EQ(after.c_lflag, mode.c_lflag);
  EXPECT_EQ(after.c_iflag, mode.c_iflag);
  EXPECT_EQ(after.c_cflag, mode.c_cflag);
  EXPECT_EQ(unread(), 4);
  ::close(held);
}

TEST_F(CliTest, AMalformedNetworkPortIsNamedAsSuch) {
  // Port 0, a port above 65535, and a host name with a space in it: each is malformed, and none of
  // them may be tried.
  for (const char* port : {"tcp://127.0.0.1:0", "tcp://127.0.0.1:99999", "rfc2217://plant server:4001"}) {
    const CommandResult r = Run({"--port", port, "read", "temps"});
    EXPECT_EQ(r.exitCode, 2) << port << ": " << r.output;
    // The reason says what a network port looks like, whatever the language.
    const std::string named = std::string("--port ") + port + ": ";
    const auto at = r.output.find(named);
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("tcp://", at + named.size()), std::string::npos) << r.output;
    // A malformed address must not be reported as a port in use.
    EXPECT_EQ(r.output.find("in use"), std::string::npos) << r.output;
  }
}

TEST_F(CliTest, ScanListsTheStationsThatAnswer) {
  StartModule({"--address", "5"});
  // The id read at station 5 is what the scan must report for that station.
  const json id = Json({"--station", "5", "read", "id"});
  const json kTypes = json::array({"K", "K", "K", "K", "K", "K", "K", "K"});
  // Of 3 to 7 only station 5 answers, and it is the only entry, given with its id, its types and
  // the short form of the types.
  EXPECT_EQ(Json({"scan", "--stations", "3-7"}),
            json({{"stations", {{{"station", 5}, {"id", id["id"]}, {"types", kTypes}, {"types_short", "KKKKKKKK"}}}}}));
  const CommandResult none = Ctl({"scan", "--stations", "6-8"});
  // A scan that finds no module exits 3.
  EXPECT_EQ(none.exitCode, 3) << none.output;
}

// ------------------------------------------------------------------ several modules on one line

std::vector<int> StationsOf(const json& list) {
  std::vector<int> stations;
  for (const json& m : list) stations.push_back(m["station"]);
  return stations;
}

// Three modules at 1, 2 and 5 (station 2's CH3 in fault): the simulator answers those
// and no other; the scan lists exactly them with their types; a read of several gives a
// module each, one that is not there said in its entry while the others go on; and a
// read at station 0 gets the colliding replies, which are not a reading.
TEST_F(CliTest, ABusOfThreeIsScannedAndReadModuleByModule) {
  // The simulator answers as stations 1, 2 and 5, with CH3 of station 2 in fault.
  StartModule({"--stations", "1,2,5", "--fault", "2:3"});
  const json scan = Json({"scan", "--stations", "1-8"});
  EXPECT_EQ(StationsOf(scan["stations"]), (std::vector<int>{1, 2, 5})) << scan.dump();
  for (const json& m : scan["stations"]) {
    EXPECT_EQ(m["types_short"], "KKKKKKKK") << m;
    EXPECT_TRUE(m["id"].is_number()) << m;
  }
  // The plain text lists each station on its own line with its id.
  EXPECT_NE(Ctl({"scan", "--stations", "1-8"}).output.find("station 5\tid "), std::string::npos);

  const json read = Json({"read", "temps", "--stations", "1,2,5"});
  ASSERT_EQ(StationsOf(read["modules"]), (std::vector<int>{1, 2, 5})) << read.dump();
  for (const json& m : read["modules"]) ASSERT_EQ(m["temps"].size(), 8U) << m;
  // modules[1] is station 2 and temps[2] its CH3, which is null; station 1's CH3 holds a number.
  EXPECT_TRUE(read["modules"][1]["temps"][2].is_null());
  EXPECT_TRUE(read["modules"][0]["temps"][2].is_number());

  struct Case {
    const char* stations;
    int exitCode;
    std::vector<bool> answered;
  } cases[] = {{"3,1", 1, {false, true}}, {"3-4", 3, {false, false}}};
  for (const Case& c : cases) {
    const CommandResult r =
        Ctl({"--json", "--timeout", "100", "--retries", "0", "read", "temps", "--stations", c.stations});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.stations << ": " << r.output;
    const auto brace = r.output.find('{');  // standard error's lines come first
    ASSERT_NE(brace, std::string::npos) << r.output;
    const json out = json::parse(r.output.substr(brace));
    ASSERT_EQ(out["modules"].size(), c.answered.size()) << r.output;
    for (std::size_t i = 0; i < c.answered.size(); ++i) {
      EXPECT_EQ(out["modules"][i]["temps"].is_array(), c.answered[i]) << r.output;
      // An entry that answered has no "failure" key; value() then gives "", so both cases are
      // covered by one check.
      EXPECT_EQ(out["modules"][i].value("failure", ""), c.answered[i] ? "" : "no_reply") << r.output;
    }
  }

  // With no --station the read goes to station 0; all three modules reply at once and the bytes
  // collide, giving exit 3 and no readings.
  const CommandResult broadcast = Ctl({"--verbose", "--timeout", "200", "--retries", "0", "read", "temps"});
  EXPECT_EQ(broadcast.exitCode, 3) << broadcast.output;
  EXPECT_NE(broadcast.output.find("接收 (不完整): 0"), std::string::npos) << "the collided bytes: " << broadcast.output;
  EXPECT_EQ(broadcast.output.find("CH1\t"), std::string::npos) << broadcast.output;
}

// A log of several modules writes a row per module per poll with its station; one profile
// applied to two of them keeps each at its own station, checks each write, and moves each
// to the profile's rate in turn while the next still waits at the old one.
TEST_F(CliTest, ABusIsLoggedAndGivenOneProfileModuleByModule) {
  StartModule({"--stations", "1,2,5", "--fault", "2:3"});
  const std::string csv = dir / "bus.csv";
  ASSERT_EQ(Ctl({"log", "--stations", "1,2,5", "--interval", "0.05", "--count", "2", "-o", csv}).exitCode, 0);
  const std::string text = Slurp(csv);
  // A UTF-8 byte order mark, then the header with a station column after the time.
  EXPECT_EQ(text.rfind("\xEF\xBB\xBFtime,station,CH1 (°C),", 0), 0U) << text;
  std::vector<std::string> rows;  // each row's station and status
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Eleven fields: time, station, CH1 to CH8, and status.
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 10) << line;
    const auto first = line.find(',');
    // The station field is cut with its trailing comma and the status appended: station "2" and
    // status "fault CH3" become "2,fault CH3", and the header gives "station,status".
    rows.push_back(line.substr(first + 1, line.find(',', first + 1) - first) + line.substr(line.rfind(',') + 1));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"station,status", "1,ok", "2,fault CH3", "5,ok", "1,ok", "2,fault CH3",
                                            "5,ok"}));

  WriteFile(dir / "p.json", R"({"format": "tq70-profile", "version": 1,
      "module": {"station": 9, "baud": 19200, "types": ["J", "J", "J", "J", "K", "K", "K", "K"]}})");
  // Despite the station 9 in the profile, each module keeps its own station.
  const json applied = Json({"apply", dir / "p.json", "--stations", "2,5"});
  ASSERT_EQ(StationsOf(applied["modules"]), (std::vector<int>{2, 5})) << applied.dump();
  for (const json& m : applied["modules"]) {
    EXPECT_EQ(m["verified"], true) << m;
    EXPECT_EQ(m["restart"], true) << m;
  }
  // At 19200 only stations 2 and 5 answer, each with the profile's types.
  const json moved = Json({"--baud", "19200", "scan", "--stations", "1-6"});
  EXPECT_EQ(StationsOf(moved["stations"]), (std::vector<int>{2, 5})) << moved.dump();
  for (const json& m : moved["stations"]) EXPECT_EQ(m["types_short"], "JJJJKKKK") << m;
  // Station 1 was not in the list, so it still answers at the default rate.
  EXPECT_EQ(StationsOf(Json({"scan", "--stations", "1-6"})["stations"]), std::vector<int>{1}) << "left as it was";
}

TEST_F(CliTest, LogWritesCsvRowsAndEndsCleanlyOnCtrlC) {
  // CH2 in fault, which the status column must name.
  StartModule({"--fault", "2"});
  const std::string csv = dir / "t.csv";
  ASSERT_EQ(Ctl({"log", "--interval", "0.1", "--count", "3", "-o", csv}).exitCode, 0);
  std::string text = Slurp(csv);
  ASSERT_EQ(text.rfind("\xEF\xBB\xBFtime,CH1 (°C),", 0), 0U) << text;
  // The header and three rows: four line ends.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_NE(text.find(",fault CH2\n"), std::string::npos) << text;

  // Ctrl+C ends an endless log with the rows so far intact.
  const std::string endless = dir / "endless.csv";
  // Spawned without file actions, so the child writes to the test's own output; its rows go to the
  // -o file.
  std::vector<std::string> argv{TQ70CTL_BINARY, "--port", module->Link(), "log", "--interval", "0.05", "-o", endless};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ), 0);
  // Waits up to 10 s for the header and two rows.
  for (int i = 0; i < 500 && Lines(endless) < 3; ++i)
    std::this_thread::sleep_for(20ms);
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // SIGINT ends an endless log as its normal end, with exit 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  text = Slurp(endless);
  EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(text.back(), '\n');
}

// ------------------------------------------------------------------ calibration

// A bath at 100 degrees: channel 2's probe reads 1.3 high and channel 5's 0.8 low. The
// calibration gives them the offsets that cancel it, leaves the others at 0, and every
// channel ends within 0.1 of the bath. Thirty readings: with ten, the mean of the noise
// alone passes half a tenth on one of the six clean channels in about one run in twelve,
// and that channel would rightly be given -0.1 or 0.1.
TEST_F(CliTest, CalibrationCancelsEachProbesErrorAgainstTheReference) {
  // Noise of 0.1 on every reading, so the means vary from run to run; the tolerances below allow
  // for that.
  StartModule({"--truth", "100", "--sensor-error", "2:1.3", "--sensor-error", "5:-0.8", "--noise", "0.1"});
  const json run = Json({"calibrate", "--ref", "100", "--samples", "30", "--interval", "0.05"});
  EXPECT_EQ(run["verified"], true) << run.dump();
  ASSERT_EQ(run["channels"].size(), 8U);
  for (const json& c : run["channels"]) {
    const int ch = c["channel"];
    SCOPED_TRACE("CH" + std::to_string(ch));
    // Each offset cancels the probe's error: CH2 reads 1.3 high, so -1.3; CH5 reads 0.8 low, so
    // +0.8.
    const double expected = ch == 2 ? -1.3 : ch == 5 ? 0.8 : 0.0;
    // The 0.11 tolerance allows a noisy mean to round one tenth either way.
    EXPECT_NEAR(c["offset_after"].get<double>(), expected, 0.11);
    EXPECT_LE(std::abs(c["residual"].get<double>()), 0.1);
    EXPECT_EQ(c["state"], ch == 2 || ch == 5 ? "written" : "unchanged");
  }
  // The offset the module now holds for CH2 is -1.3, as read back from it.
  EXPECT_EQ(Json({"read", "offsets"})["offsets"][1], -1.3);
}

// A probe in fault and one whose error no offset can cancel are said and left alone;
// a dry run and bad arguments write nothing.
TEST_F(CliTest, CalibrationLeavesFaultsAndOutOfRangeChannelsAlone) {
  // CH3 reads 20 high, beyond the -12.8 to +12.7 that an offset can cancel; CH1 reads 0.5 high;
  // CH6 is in fault.
  StartModule({"--truth", "100", "--sensor-error", "3:20", "--sensor-error", "1:0.5", "--noise", "0", "--fault", "6"});
  const std::size_t before = Received(*module).size();
  // No reference, a reference that is not a number, a channel 9, a bad per-channel reference and
  // zero samples: each is exit 2.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"calibrate"}, {"calibrate", "--ref", "hot"}, {"calibrate", "--ref", "100", "--channels", "9"},
           {"calibrate", "--ref-channel", "2=x"}, {"calibrate", "--ref", "100", "--samples", "0"}}) {
    const CommandResult r = Ctl(bad);
    EXPECT_EQ(r.exitCode, 2) << r.output;
  }
  // The refusals happen before the port is used: no frame was received.
  EXPECT_EQ(Received(*module).size(), before) << "a refused calibration sends nothing";

  CommandResult dry = Ctl({"--json", "calibrate", "--ref", "100", "--samples", "2", "--interval", "0.05", "--dry-run"});
  // The dry run exits 1 and leaves CH1's offset at 0.
  EXPECT_EQ(dry.exitCode, 1) << dry.output;
  EXPECT_EQ(Json({"read", "offsets"})["offsets"][0], 0.0) << "a dry run writes nothing";

  const CommandResult r = Ctl({"--json", "calibrate", "--ref", "100", "--samples", "3", "--interval", "0.05"});
  // Exit 1 and verified false, while CH1 is still written.
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const json run = json::parse(r.output);
  EXPECT_EQ(run["verified"], false);
  EXPECT_EQ(run["channels"][0]["state"], "written");
  EXPECT_EQ(run["channels"][2]["state"], "out-of-range");
  EXPECT_EQ(run["channels"][5]["state"], "fault");
  // Only CH1 changed, to -0.5, which cancels its 0.5 error.
  EXPECT_EQ(Json({"read", "offsets"})["offsets"], json::parse("[-0.5, 0, 0, 0, 0, 0, 0, 0]"));
}

TEST_F(CliTest, LogNeverReplacesOrAddsToAFileUnasked) {
  const std::string header = "\xEF\xBB\xBFtime,CH1 (°C),CH2 (°C),CH3 (°C),CH4 (°C),CH5 (°C),CH6 (°C),CH7 (°C),CH8 (°C),status\n";
  // A file in the log's own format: its header and one row.
  const std::string ours = header + "2026-12-13T23:41:07+01:00,25.3,,,,,,,,fault CH2 CH3 CH4 CH5 CH6 CH7 CH8\n";
  const std::string foreign = "earlier work\n1,2,3\n";
  struct Case {
    const char* name;
    bool portThere;
    std::vector<std::string> flags;
    std::string before;
    int exitCode;
  } cases[] = {
      {"a port that does not open", false, {}, ours, 2},
      {"a port that does not open, --overwrite", false, {"--overwrite"}, ours, 4},
      {"a port that does not open, --append", false, {"--append"}, ours, 4},
      {"no word on the file", true, {}, ours, 2},
      {"--append to another header", true, {"--append"}, foreign, 2},
      {"--append and --overwrite", true, {"--append", "--overwrite"}, ours, 2},
  };
  StartModule();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string csv = dir / "kept.csv";
    WriteFile(csv, c.before);
    std::vector<std::string> args{"--port", c.portThere ? module->Link() : dir / "ttyGONE", "log", "--interval", "0.05",
                                  "--count", "2", "-o", csv};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const CommandResult r = Run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    // Whatever the refusal, the file is left exactly as it was.
    EXPECT_EQ(Slurp(csv), c.before) << "the file byte for byte";
  }
  // None of the cases sent a frame, even those that reached the module's port.
  EXPECT_TRUE(Received(*module).empty()) << "a refused log sends nothing";

  // Asked: rows under the earlier ones, or a new file in its place.
  const std::string csv = dir / "kept.csv";
  WriteFile(csv, ours);
  ASSERT_EQ(Ctl({"log", "--interval", "0.05", "--count", "2", "-o", csv, "--append"}).exitCode, 0);
  std::string text = Slurp(csv);
  EXPECT_EQ(text.rfind(ours, 0), 0u) << text;
  // Two lines before, two rows appended: four line ends.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
  ASSERT_EQ(Ctl({"log", "--interval", "0.05", "--count", "1", "-o", csv, "--overwrite"}).exitCode, 0);
  text = Slurp(csv);
  EXPECT_EQ(text.rfind(header, 0), 0u) << text;
  // --overwrite replaces the file: a fresh header and one row.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

TEST_F(CliTest, LogSaysAWriteErrorAsSuchAndLeavesNoCutRow) {
  StartModule();
  const std::string csv = dir / "full.csv";
  // A file size limit of 512 bytes makes the kernel refuse what goes past it, as a full
  // disk does, in the middle of a row.
  const CommandResult r = RunCommand({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", TQ70CTL_BINARY,
                                      "--port", module->Link(), "log", "--interval", "0.05", "--count", "30", "-o", csv},
                                     60s);
  // The write error ends the log with exit 5 once the module has been read.
  EXPECT_EQ(r.exitCode, 5) << r.output;
  EXPECT_NE(r.output.find("could not be written"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("nothing sent"), std::string::npos) << r.output;
  const std::string text = Slurp(csv);
  ASSERT_FALSE(text.empty());
  EXPECT_LE(text.size(), 512u);
  // The log never leaves part of a row at the cap: what is in the file ends with a line end.
  EXPECT_EQ(text.back(), '\n') << "no row without its line end";
  EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_FALSE(Received(*module).empty());

  // A disk that takes not even the header: no empty file is left in the way of the next log.
  const std::string fresh = dir / "fresh.csv";
  // With ulimit -f 0 not even the header fits, and the log is refused as "cannot write there" with
  // exit 2.
  const CommandResult none = RunCommand({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"", TQ70CTL_BINARY,
                                         "--port", module->Link(), "log", "--interval", "0.05", "--count", "2", "-o", fresh},
                                        60s);
  EXPECT_EQ(none.exitCode, 2) << none.output;
  EXPECT_NE(none.output.find("-o " + fresh + ": cannot write there"), std::string::npos) << none.output;
  // No empty file is left behind, so the next log without --overwrite is not refused.
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(Ctl({"log", "--interval", "0.05", "--count", "1", "-o", fresh}).exitCode, 0);
}

}  // namespace
}  // namespace tq70::test
