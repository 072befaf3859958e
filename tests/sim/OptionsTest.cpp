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
  };
  for (const auto& c : cases) {
    const std::string error = ParseOptions(c.args).error;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
  EXPECT_EQ(ParseOptions({"--help"}).error, "");
}

}  // namespace
}  // namespace tq70::sim
