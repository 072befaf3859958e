// How the command line becomes the module's starting state.
#include <gtest/gtest.h>

#include "Options.h"

namespace tq70::sim {
namespace {

// Both the separate-value form and the --flag=value form are taken, and --fault may repeat:
// channels 1 and 8 set bits 0 and 7, which prints as 10000001.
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
  // ApplyFlags replaces only what a flag gave: --address turns 4 into 9 and --parity 2 replaces
  // the line's middle field, while the line's other fields and the offsets keep the file's values.
  const ModuleSettings start = ApplyFlags(fromFile, parsed.options);
  EXPECT_EQ(start.address, 9);
  EXPECT_EQ(start.line, (ModuleLine{6, 2, 2}));
  EXPECT_EQ(start.offsets[0], -5);
}

TEST(SimOptions, ErrorsNameTheFlagAndWhatItTakes) {
  // Messages name the flag and its range. The cases also cover a flag with no value, neither or
  // both of --device and --link, a station named twice across a range and a number, and a fault on
  // a station outside the list.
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
      {{"--link", "x", "--stations", "0-3"}, "--stations takes stations from 1 to 247"},
      {{"--link", "x", "--stations", "5-2"}, "--stations takes"},
      {{"--link", "x", "--stations", "1,,2"}, "--stations takes"},
      {{"--link", "x", "--stations", "1-248"}, "--stations takes"},
      {{"--link", "x", "--stations", "1-3,2"}, "names station 2 twice"},
      {{"--link", "x", "--stations", "1,2", "--address", "3"}, "either --address or --stations"},
      {{"--link", "x", "--stations", "1,2", "--fault", "3:1"}, "does not serve"},
      {{"--link", "x", "--fault", "1:9"}, "--fault takes a channel from 1 to 8"},
  };
  for (const auto& c : cases) {
    const std::string error = ParseOptions(c.args).error;
    // Only containment of the given text is checked, so a message may say more.
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
  // --help is not an error, even with neither --link nor --device.
  EXPECT_EQ(ParseOptions({"--help"}).error, "");
}

TEST(SimOptions, ProbesHoldATruthWithAnErrorPerChannelAndNoise) {
  const ParsedOptions parsed = ParseOptions({"--link", "x", "--truth", "100", "--sensor-error", "2:1.3",
                                             "--sensor-error=5:-0.8", "--noise", "0.1"});
  ASSERT_EQ(parsed.error, "");
  const Probes& probes = parsed.options.probes;
  EXPECT_EQ(probes.truth, 100.0);
  EXPECT_EQ(probes.noise, 0.1);
  // Channels are numbered from 1 on the command line and stored from index 0: 2:1.3 lands in
  // error[1], 5:-0.8 in error[4].
  EXPECT_EQ(probes.error, (std::array<double, kChannels>{0, 1.3, 0, 0, -0.8, 0, 0, 0}));
  // Without --truth the truth holds no value.
  EXPECT_FALSE(ParseOptions({"--link", "x"}).options.probes.truth);
}

}  // namespace
}  // namespace tq70::sim

namespace tq70::sim {
namespace {

TEST(SimOptions, StationListsAndFaultsOfOneStation) {
  std::string error;
  EXPECT_EQ(ParseStationList("1,2,5", error), (std::vector<std::uint16_t>{1, 2, 5}));
  // Ranges are expanded and the order given is kept, not sorted: 7-9,3 gives 7, 8, 9, 3.
  EXPECT_EQ(ParseStationList("7-9,3", error), (std::vector<std::uint16_t>{7, 8, 9, 3}));
  EXPECT_EQ(ParseStationList("247", error), (std::vector<std::uint16_t>{247}));
  EXPECT_EQ(ParseStationList("1-12", error).size(), 12u);
  EXPECT_EQ(error, "");

  const ParsedOptions parsed = ParseOptions({"--link", "x", "--stations", "1-3", "--fault", "2:4", "--fault", "8"});
  ASSERT_EQ(parsed.error, "");
  // --fault 2:4 faults channel 4 of station 2 only, while a bare --fault 8 reaches every station:
  // station 1 has only bit 7 set, station 2 has bits 3 and 7.
  EXPECT_EQ(FaultsOf(parsed.options, 1), std::bitset<kChannels>("10000000"));
  EXPECT_EQ(FaultsOf(parsed.options, 2), std::bitset<kChannels>("10001000"));
}

}  // namespace
}  // namespace tq70::sim
