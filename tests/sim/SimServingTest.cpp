// The real tq70-sim binary on a pseudo-terminal, driven by mbpoll (a Modbus master written
// elsewhere) and by frames written here by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "RawPort.h"
#include "tests/support/RtuFrames.h"
#include "tests/support/SimProcess.h"
#include "tq70_build_config.h"

namespace tq70::sim::test {
namespace {

// Formats each byte as two upper-case hex digits and a space; piece holds those three characters
// plus the terminating NUL. An empty input gives "(nothing)", so Hex({}) is what the tests compare
// against when they expect silence.
std::string Hex(const Bytes& bytes) {
  std::string text;
  char piece[4];
  for (const auto b : bytes) {
    std::snprintf(piece, sizeof piece, "%02X ", b);
    text += piece;
  }
  return text.empty() ? "(nothing)" : text;
}

// Uses lstat, so a link whose target is gone still counts as present.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

class SimServing : public ::testing::Test {
 protected:
  // A fatal assertion inside a void helper only leaves the helper, so each test wraps the call in
  // ASSERT_NO_FATAL_FAILURE to stop when the simulator does not come up.
  void Start(const std::vector<std::string>& args = {}) {
    sim_ = std::make_unique<SimProcess>(dir_, args);
    ASSERT_TRUE(sim_->Ready()) << "tq70-sim did not come up:\n" << sim_->LogText();
  }
  void TearDown() override {
    // The simulator's log is printed only for a failed test that got as far as starting it.
    if (HasFailure() && sim_) std::cerr << "---- tq70-sim log ----\n" << sim_->LogText() << "----\n";
  }
  // The registers of a read, or a failure that shows what came back instead.
  std::vector<std::uint16_t> ReadOk(RawPort& port, std::uint8_t station, std::uint16_t first,
                                    std::uint16_t count, std::uint8_t answeringStation) {
    // The station asked and the station expected in the reply can differ: a request to station 0
    // is answered under the module's own address.
    const Bytes reply = port.Exchange(ReadRequest(station, first, count));
    const auto values = Registers(reply, answeringStation, count);
    EXPECT_TRUE(values) << "read of " << count << " at " << first << " from station " << int{station}
                        << " got: " << Hex(reply);
    // On a failed parse the caller still gets count values, each 0xDEAD, so its own comparison
    // fails too instead of indexing an empty vector.
    return values.value_or(std::vector<std::uint16_t>(count, 0xDEAD));
  }
  void WriteOk(RawPort& port, std::uint8_t station, std::uint16_t reg, std::uint16_t value) {
    const Bytes request = WriteRequest(station, reg, value);
    // A good reply to a single-register write repeats the request byte for byte.
    EXPECT_EQ(Hex(port.Exchange(request)), Hex(request)) << "write of " << value << " to " << reg;
  }

  TempDir dir_;
  // Empty until Start; TearDown checks it before reading the log.
  std::unique_ptr<SimProcess> sim_;
};

// mbpoll prints one register a line: "[40]: <tab>216", or "[42]: <tab>63488 (-2048)".
std::map<int, long> MbpollValues(const std::string& output) {
  // The blank in the sscanf format also skips the tab, and %ld stops at the space before a signed
  // reading in parentheses, so "[42]: 63488 (-2048)" gives 63488. Lines that do not match are
  // dropped.
  std::map<int, long> values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    int reg = 0;
    long value = 0;
    if (std::sscanf(line.c_str(), "[%d]: %ld", &reg, &value) == 2) values[reg] = value;
  }
  return values;
}

TEST_F(SimServing, MbpollReadsTemperaturesAndTypesAndWritesOffsetsAndTypes) {
  // "--fault 2" puts channel 2 into sensor fault; with temperatures from register 40 that is
  // register 41.
  ASSERT_NO_FATAL_FAILURE(Start({"--fault", "2"}));
  // -0: register numbers as on the wire; -1: poll once.
  const auto mbpoll = [&](std::vector<std::string> args) {
    // RTU at station 1, 9600 baud, no parity, 8 data bits and 1 stop bit, holding registers (-t
    // 4).
    std::vector<std::string> argv{TQ70_MBPOLL, "-m", "rtu", "-a", "1",  "-b", "9600", "-P", "none",
                                  "-d",        "8",  "-s",  "1",  "-t", "4",  "-0",   "-1"};
    argv.insert(argv.end(), args.begin(), args.end());
    const CommandResult result = RunCommand(argv);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return MbpollValues(result.output);
  };

  const auto temperatures = mbpoll({"-r", "40", "-c", "8", sim_->Link()});
  // Exactly eight parsed lines, one per channel from 40 to 47.
  ASSERT_EQ(temperatures.size(), 8u);
  for (const auto& [reg, value] : temperatures) {
    if (reg == 41) {
      EXPECT_EQ(value, 0xF800) << "channel 2 is in sensor fault";
    } else {
      // Every other channel must give a reading of 100 to 500 tenths.
      EXPECT_TRUE(value >= 100 && value <= 500) << "channel at " << reg << " reads " << value << " tenths";
    }
  }
  const auto types = mbpoll({"-r", "600", "-c", "8", sim_->Link()});
  // A freshly started module reports type 0 on all eight channels.
  EXPECT_EQ(types, (std::map<int, long>{
                       {600, 0}, {601, 0}, {602, 0}, {603, 0}, {604, 0}, {605, 0}, {606, 0}, {607, 0}}));

  // With a value after the device mbpoll writes instead of reading; one value takes a
  // single-register write.
  mbpoll({"-r", "500", sim_->Link(), "15"});  // function 06
  // Reading two registers also shows the write did not spill into 501.
  EXPECT_EQ(mbpoll({"-r", "500", "-c", "2", sim_->Link()}), (std::map<int, long>{{500, 15}, {501, 0}}));
  // Eight values go out in one multi-register write, landing 7 down to 0 on registers 600 to 607.
  mbpoll({"-r", "600", sim_->Link(), "7", "6", "5", "4", "3", "2", "1", "0"});  // function 16
  EXPECT_EQ(
      mbpoll({"-r", "600", "-c", "8", sim_->Link()}),
      (std::map<int, long>{{600, 7}, {601, 6}, {602, 5}, {603, 4}, {604, 3}, {605, 2}, {606, 1}, {607, 0}}));
}

TEST_F(SimServing, AnswersStationZeroUnderItsOwnAddress) {
  ASSERT_NO_FATAL_FAILURE(Start({"--address", "7"}));
  RawPort port(sim_->Link());
  ASSERT_TRUE(port.IsOpen());
  // Reads registers 0 to 4 from station 0; only a well-formed reply from station 7 is required,
  // not its values.
  ReadOk(port, 0, 0x0000, 5, 7);  // the detection probe
  // Register 0x001E holds the station address, so both the request to station 0 and the one to
  // station 7 read 7.
  EXPECT_EQ(ReadOk(port, 0, 0x001E, 1, 7), std::vector<std::uint16_t>{7});
  EXPECT_EQ(ReadOk(port, 7, 0x001E, 1, 7), std::vector<std::uint16_t>{7});
}

// A bus of three modules: each answers its own station and keeps its own registers; a
// request to station 0 is carried out by all three and their replies collide.
TEST_F(SimServing, SeveralStationsOnOneLineAnswerEachForItselfAndCollideOnStationZero) {
  // Three stations on one line, with channel 3 of station 5 in fault.
  ASSERT_NO_FATAL_FAILURE(Start({"--stations", "1,2,5", "--fault", "5:3"}));
  RawPort port(sim_->Link());
  ASSERT_TRUE(port.IsOpen());
  for (const std::uint8_t station : std::vector<std::uint8_t>{1, 2, 5}) {
    EXPECT_EQ(ReadOk(port, station, 0x001E, 1, station), std::vector<std::uint16_t>{station});
    // Register 0x002A is channel 3 (40 + 2); its fault value must show on station 5 and on no
    // other.
    EXPECT_EQ(ReadOk(port, station, 0x002A, 1, station)[0] == 0xF800, station == 5) << "station " << int{station};
  }
  // Station 3 is not on the bus, so nothing arrives within kNoAnswerWait.
  EXPECT_EQ(Hex(port.Exchange(ReadRequest(3, 0x001E, 1), kNoAnswerWait)), "(nothing)");

  WriteOk(port, 2, 0x01F4, 15);  // an offset on station 2 only
  EXPECT_EQ(ReadOk(port, 2, 0x01F4, 1, 2), std::vector<std::uint16_t>{15});
  EXPECT_EQ(ReadOk(port, 1, 0x01F4, 1, 1), std::vector<std::uint16_t>{0});

  // All three stations answer at once, so their bytes mix on the line and the CRC of what is read
  // does not check.
  const Bytes collided = port.Exchange(ReadRequest(0, 0x001E, 1));
  EXPECT_FALSE(collided.empty());
  EXPECT_FALSE(CrcHolds(collided)) << Hex(collided);
  // A write to station 0 reaches every module although no reply can be read.
  port.Exchange(WriteRequest(0, 0x01F5, 7));
  for (const std::uint8_t station : std::vector<std::uint8_t>{1, 2, 5})
    EXPECT_EQ(ReadOk(port, station, 0x01F5, 1, station), std::vector<std::uint16_t>{7}) << int{station};
}

TEST_F(SimServing, RefusedRequestsGetStandardExceptionReplies) {
  ASSERT_NO_FATAL_FAILURE(Start());
  RawPort port(sim_->Link());
  // Flipping the low byte gives a value that always differs from the restart code.
  const std::uint16_t notTheRestartCode = build::kRestartCode ^ 0x00FF;
  // Standard Modbus exception replies carry the function code with the high bit set (0x83 for a
  // read, 0x86 for a single write, 0x84 for function 04) and then code 01 for an unsupported
  // function, 02 for a refused address, or 03 for a refused value, such as sensor type 8 at
  // register 600 (0x0258).
  const struct {
    const char* what;
    Bytes request;
    Bytes reply;
  } cases[] = {
      {"read of a register outside the map", ReadRequest(1, 0x0024, 1), WithCrc({0x01, 0x83, 0x02})},
      {"read of the write-only restart register", ReadRequest(1, 0x0025, 1), WithCrc({0x01, 0x83, 0x02})},
      {"write of a temperature", WriteRequest(1, 0x0028, 5), WithCrc({0x01, 0x86, 0x02})},
      {"restart register, wrong code", WriteRequest(1, 0x0025, notTheRestartCode),
       WithCrc({0x01, 0x86, 0x03})},
      {"sensor type 8", WriteRequest(1, 0x0258, 8), WithCrc({0x01, 0x86, 0x03})},
      {"function 04", WithCrc({0x01, 0x04, 0x00, 0x28, 0x00, 0x01}), WithCrc({0x01, 0x84, 0x01})},
  };
  // Each request must be answered with exactly the expected exception frame, CRC included.
  for (const auto& c : cases) EXPECT_EQ(Hex(port.Exchange(c.request)), Hex(c.reply)) << c.what;
}

TEST_F(SimServing, UnansweredFramesDoNotDisturbTheNextRequest) {
  ASSERT_NO_FATAL_FAILURE(Start());
  RawPort port(sim_->Link());
  // Eight temperature registers from station 1; each bad frame below is followed by this request.
  const Bytes good = ReadRequest(1, 0x0028, 8);
  Bytes badCrc = good;
  // Changing only the last CRC byte keeps the length right while the checksum fails.
  badCrc.back() ^= 0x5A;
  const struct {
    const char* what;
    Bytes frame;
  } cases[] = {
      {"CRC error", badCrc},
      {"truncated frame", Bytes(good.begin(), good.begin() + 5)},
      {"frame for another station", ReadRequest(2, 0x0028, 8)},  // libmodbus alone would skip the next frame
      {"frame for another station, again", ReadRequest(3, 0x001E, 1)},
  };
  for (const auto& c : cases) {
    // Each bad or foreign frame must get silence, and the good request right after it must be
    // answered in full.
    EXPECT_EQ(Hex(port.Exchange(c.frame, kNoAnswerWait)), Hex({})) << c.what;
    EXPECT_TRUE(Registers(port.Exchange(good), 1, 8)) << "no answer to the request after a " << c.what;
  }
  const std::string log = sim_->LogText();
  // The CRC and truncated cases must each leave their own line in the simulator's log; nothing is
  // required for frames addressed to other stations.
  EXPECT_NE(log.find("bad frame (CRC error)"), std::string::npos) << log;
  EXPECT_NE(log.find("bad frame (truncated)"), std::string::npos) << log;
}

TEST_F(SimServing, StaysSilentWhenTheLineSettingsDiffer) {
  ASSERT_NO_FATAL_FAILURE(Start());
  RawPort port(sim_->Link());
  // Wrong speed, even parity, odd parity and two stop bits, each differing from the simulator's
  // 9600 N 1 in one setting.
  const PortSettings wrong[] = {{B19200, 'N', 1}, {B9600, 'E', 1}, {B9600, 'O', 1}, {B9600, 'N', 2}};
  for (const auto& settings : wrong) {
    // Settings are applied on the test's side of the pseudo-terminal; the simulator must notice
    // the mismatch and keep silent.
    port.Set(settings);
    EXPECT_EQ(Hex(port.Exchange(ReadRequest(1, 0x0028, 1), kNoAnswerWait)), Hex({}))
        << "parity " << settings.parity << ", stop bits " << settings.stopBits;
  }
  port.Set({B9600, 'N', 1});
  // Back at 9600 N 1 the same request is answered, so the silence came from the settings alone.
  ReadOk(port, 1, 0x0028, 1, 1);
}

TEST_F(SimServing, StoredLineSettingsTakeEffectOnlyAtRestart) {
  ASSERT_NO_FATAL_FAILURE(Start());
  RawPort port(sim_->Link());
  // Registers 0x001E, 0x001F and 0x0023 hold station, baud code and parity.
  WriteOk(port, 1, 0x001E, 5);  // station 5
  WriteOk(port, 1, 0x001F, 6);  // 19200
  WriteOk(port, 1, 0x0023, 2);  // even parity
  // Read back as stored, while the line still runs as before.
  EXPECT_EQ(ReadOk(port, 1, 0x001E, 2, 1), (std::vector<std::uint16_t>{5, 6}));
  EXPECT_EQ(Hex(port.Exchange(ReadRequest(5, 0x001E, 1), kNoAnswerWait)), Hex({}));

  // The restart code written to 0x0025 is still answered as station 1 at 9600 before the new
  // settings take effect.
  WriteOk(port, 1, 0x0025, build::kRestartCode);  // answered at the old settings
  // At the old settings the module is now silent.
  EXPECT_EQ(Hex(port.Exchange(ReadRequest(1, 0x001E, 1), kNoAnswerWait)), Hex({}));

  port.Set({B19200, 'E', 1});
  EXPECT_EQ(ReadOk(port, 5, 0x001E, 1, 5), std::vector<std::uint16_t>{5});
  // The station-0 probe is now answered under address 5.
  ReadOk(port, 0, 0x0000, 5, 5);
  EXPECT_EQ(Hex(port.Exchange(ReadRequest(1, 0x001E, 1), kNoAnswerWait)), Hex({})) << "the old station";
}

TEST_F(SimServing, PacesItsRepliesAtTheLineRate) {
  // Baud code 2 means 1200 bit/s, and the test's end of the line is set to match.
  ASSERT_NO_FATAL_FAILURE(Start({"--baud", "2"}));  // 1200 bit/s
  RawPort port(sim_->Link(), {B1200, 'N', 1});
  ReadOk(port, 1, 0x0028, 8, 1);
  // 8 request bytes, 3.5 characters of silence, 21 reply bytes at 10 bits: about 270 ms.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(port.LastByte() - port.Sent());
  EXPECT_GE(took.count(), 200) << "a 1200 bit/s line cannot carry that exchange faster";
}

TEST_F(SimServing, StateFileKeepsTheSettingsAcrossRuns) {
  const std::string state = dir_ / "module.state";
  ASSERT_NO_FATAL_FAILURE(Start({"--state", state}));
  {
    RawPort port(sim_->Link());
    // 0xFFFB is -5 as a signed 16-bit value.
    WriteOk(port, 1, 0x01F4, 0xFFFB);  // channel 1 offset -0.5
    WriteOk(port, 1, 0x025F, 7);       // channel 8 type N
    // The new station is only stored here, so the port still reaches station 1 until the restart.
    WriteOk(port, 1, 0x001E, 9);       // station 9 from the next start
  }
  // The port's block has already closed; an exit code of 0 is required, after which the link must
  // not exist even as a dangling symlink.
  EXPECT_EQ(sim_->Stop(), 0);
  EXPECT_FALSE(Exists(sim_->Link())) << "the link outlived the simulator";

  ASSERT_NO_FATAL_FAILURE(Start({"--state", state}));
  RawPort port(sim_->Link());
  // Started again with the same state file, the module answers as station 9 with the offset and
  // type from the first run.
  EXPECT_EQ(ReadOk(port, 9, 0x01F4, 1, 9), std::vector<std::uint16_t>{0xFFFB});
  EXPECT_EQ(ReadOk(port, 9, 0x025F, 1, 9), std::vector<std::uint16_t>{7});
}

TEST(SimCommandLine, BadArgumentsExitWithStatusTwoAndAMessage) {
  TempDir dir;
  const std::string link = dir / "ttySIM";
  // Out-of-range address (0, 248), baud codes 1 and 12, parity x, fault channel 9, an unknown
  // option, --link without its path, no --link at all, and --device together with --link.
  const std::vector<std::vector<std::string>> cases{
      {"--link", link, "--address", "0"},
      {"--link", link, "--address", "248"},
      {"--link", link, "--baud", "1"},
      {"--link", link, "--baud", "12"},
      {"--link", link, "--parity", "x"},
      {"--link", link, "--fault", "9"},
      {"--link", link, "--bogus"},
      {"--link"},
      {"--address", "3"},
      {"--link", link, "--device", "/dev/null"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv{TQ70_SIM_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const CommandResult result = RunCommand(argv, 10s);
    // args.back() is enough to tell the cases apart in a failure message.
    EXPECT_EQ(result.exitCode, 2) << args.back() << ": " << result.output;
    EXPECT_NE(result.output.find("tq70-sim: "), std::string::npos) << result.output;
    // A refused command line must not leave a link behind.
    EXPECT_FALSE(Exists(link));
  }
  const CommandResult help = RunCommand({TQ70_SIM_BINARY, "--help"}, 10s);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("--link PATH"), std::string::npos) << help.output;
  const CommandResult version = RunCommand({TQ70_SIM_BINARY, "--version"}, 10s);
  EXPECT_EQ(version.exitCode, 0) << version.output;
  // The version output is exactly the program name, the build's version and a newline.
  EXPECT_EQ(version.output, std::string("tq70-sim ") + build::kVersion + "\n");
}

TEST(SimCommandLine, LinkReplacesAnOldLinkButNoOtherFile) {
  TempDir dir;
  const std::string link = dir / "ttySIM";
  {
    std::ofstream file(link);
    file << "keep me";
  }
  // An ordinary file at the link path is refused with status 1 and kept as it was.
  const CommandResult refused = RunCommand({TQ70_SIM_BINARY, "--link", link}, 10s);
  EXPECT_EQ(refused.exitCode, 1) << refused.output;
  std::ifstream file(link);
  std::string content;
  std::getline(file, content);
  EXPECT_EQ(content, "keep me");

  std::filesystem::remove(link);
  // A dangling symlink at the same path, by contrast, is replaced.
  std::filesystem::create_symlink("/nonexistent/tty", link);
  SimProcess sim(dir, {});
  ASSERT_TRUE(sim.Ready());
  // rfind with position 0 is a starts-with test: the new link must point at a pseudo-terminal
  // under /dev/pts/.
  EXPECT_EQ(std::filesystem::read_symlink(link).string().rfind("/dev/pts/", 0), 0u) << sim.LogText();
}

}  // namespace
}  // namespace tq70::sim::test
