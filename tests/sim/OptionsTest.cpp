// How the command line becomes the module's starting state.
#include <gtest/gtest.h>

#include "Options.h"

namespace tq70::sim {
namespace {

TEST(SimOptions, FlagsGivenWinOverTheStateFileAndTheRestStays) {
  const ParsedOptions parsed = ParseOptions(
      {"--link", "/tmp/x", "--address=9", "--parity", "2", "--fault", "1", "--fault=8", "--verbose"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.linkPath, "/tmp/x");
  EXPECT_TRUE(parsed.options.verbose);
  EXPECT_EQ(parsed.options.faults, std::bitset<kChannels>("10000001"));

  ModuleSettings fromFile;
  fromFile.address = 4;
  fromFile.line = {6, 1, 2};
  fromFile.offsets[0] = -5;
  const ModuleSettings start = ApplyFlags(fromFile, parsed.options);
  EXPECT_EQ(start.address, 9);
  EXPECT_EQ(start.line, (ModuleLine{6, 2, 2}));
  EXPECT_EQ(start.offsets[0], -5);
}

TEST(SimOptions, ErrorsNameTheFlagAndWhatItTakes) {
  const struct {
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {{"--link", "x", "--baud", "0"}, "--baud takes a baud code from 2 to 11"},
      {{"--link", "x", "--stop", "-1"}, "--stop takes"},
      {{"--link", "x", "--address", "1.5"}, "--address takes"},
      {{"--link", "x", "--fault", "0"}, "--fault takes a channel from 1 to 8"},
      {{"--link", "x", "--state"}, "--state needs a value"},
      {{"--link", ""}, "--link needs a path"},
      {{"--device", "/dev/ttyS0", "--link", "x"}, "exactly one of"},
      {{}, "exactly one of"},
      {{"-x"}, "unknown argument \"-x\""},
      {{"--link", "x", "--truth", "hot"}, "--truth takes degrees"},
      {{"--link", "x", "--truth", "nan"}, "--truth takes degrees"},
      {{"--link", "x", "--sensor-error", "9:1"}, "--sensor-error takes CH:DELTA"},
      {{"--link", "x", "--sensor-error", "2"}, "--sensor-error takes CH:DELTA"},
      {{"--link", "x", "--sensor-error", "2:"}, "--sensor-error takes CH:DELTA"},
      {{"--link", "x", "--noise", "-1"}, "--noise takes degrees from 0"},
  };
  for (const auto& c : cases) {
    const std::string error = ParseOptions(c.args).error;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
  EXPECT_EQ(ParseOptions({"--help"}).error, "");
}

TEST(SimOptions, ProbesHoldATruthWithAnErrorPerChannelAndNoise) {
  const ParsedOptions parsed = ParseOptions({"--link", "x", "--truth", "100", "--sensor-error", "2:1.3",
                                             "--sensor-error=5:-0.8", "--noise", "0.1"});
  ASSERT_EQ(parsed.error, "");
  const Probes& probes = parsed.options.probes;
  EXPECT_EQ(probes.truth, 100.0);
  EXPECT_EQ(probes.noise, 0.1);
  EXPECT_EQ(probes.error, (std::array<double, kChannels>{0, 1.3, 0, 0, -0.8, 0, 0, 0}));
  EXPECT_FALSE(ParseOptions({"--link", "x"}).options.probes.truth);
}

}  // namespace
}  // namespace tq70::sim
