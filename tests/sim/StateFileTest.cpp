// The --state file: what survives a round trip, and what a damaged or foreign file does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/SimProcess.h"
#include "StateFile.h"

namespace tq70::sim {
namespace {

// Moves every field off its default: the highest station address 247, offsets at both 16-bit
// limits, and the types reversed.
ModuleSettings Changed() {
  ModuleSettings s;
  s.address = 247;
  s.line = {11, 2, 1};
  s.offsets = {-32768, -5, 0, 1, 2, 3, 127, 32767};
  s.types = {7, 6, 5, 4, 3, 2, 1, 0};
  return s;
}

TEST(SimStateFile, SavedSettingsLoadBackUnchanged) {
  test::TempDir dir;
  const std::string path = dir / "module.state";
  // An empty string from SaveState means success.
  ASSERT_EQ(SaveState(path, Changed()), "");
  const StateLoad load = LoadState(path, ModuleSettings{});
  EXPECT_EQ(load.settings, Changed());
  EXPECT_TRUE(load.warnings.empty());
  EXPECT_TRUE(load.writable);
  // The save leaves no temporary file next to the state file.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(SimStateFile, BadLinesFallBackToTheDefaultsOneByOne) {
  // Six lines should warn: baud=1, parity=odd, offset3=-40000, type2=8, colour=blue and garbage.
  // The comment line is skipped, and spaces around '=' are accepted.
  const StateLoad load = ParseState(
      "# comment\n"
      "address = 12\n"
      "baud=1\n"      // not supported by the module
      "parity=odd\n"  // not a number
      "stop=2\n"
      "offset3=-40000\n"  // beyond 16 bits
      "offset4=-7\n"
      "type2=8\n"
      "colour=blue\n"
      "garbage\n",
      ModuleSettings{});
  ModuleSettings expected;
  expected.address = 12;
  expected.line.stopCode = 2;
  // offset4 lands in offsets[3], so keys count channels from 1; the rejected offset3 leaves
  // offsets[2] at its default.
  expected.offsets[3] = -7;
  EXPECT_EQ(load.settings, expected);
  EXPECT_EQ(load.warnings.size(), 6u);
  EXPECT_TRUE(load.writable);
}

TEST(SimStateFile, AForeignFileGivesDefaultsAndIsLeftAlone) {
  ModuleSettings defaults;
  defaults.address = 3;
  // Text with no recognisable setting gives the defaults and warnings and is marked not writable.
  const StateLoad foreign = ParseState("root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1\n", defaults);
  EXPECT_EQ(foreign.settings, defaults);
  EXPECT_FALSE(foreign.writable);
  EXPECT_FALSE(foreign.warnings.empty());

  test::TempDir dir;
  const StateLoad missing = LoadState(dir / "none.state", defaults);
  EXPECT_EQ(missing.settings, defaults);
  EXPECT_TRUE(missing.writable);
  // A missing file is writable and yields exactly one warning.
  EXPECT_EQ(missing.warnings.size(), 1u);

  // A directory at the path is not writable.
  const StateLoad directory = LoadState(dir.Path().string(), defaults);
  EXPECT_EQ(directory.settings, defaults);
  EXPECT_FALSE(directory.writable);

  // Empty text gives no warning and may be written over.
  const StateLoad empty = ParseState("", defaults);
  EXPECT_TRUE(empty.writable);
  EXPECT_TRUE(empty.warnings.empty());
}

}  // namespace
}  // namespace tq70::sim

namespace tq70::sim {
namespace {

TEST(SimStateFile, EachModuleOfABusKeepsItsOwnSection) {
  ModuleSettings first, second;
  first.address = 4;
  first.offsets[2] = -13;
  second.address = 9;
  second.types[7] = 3;
  // One section per station; SectionText returns an empty string for a station with no section.
  const std::string text = FormatBusState({{4, first}, {9, second}});
  EXPECT_EQ(ParseState(SectionText(text, SectionName(4)), ModuleSettings{}).settings, first);
  EXPECT_EQ(ParseState(SectionText(text, SectionName(9)), ModuleSettings{}).settings, second);
  EXPECT_EQ(SectionText(text, SectionName(5)), "");
}

}  // namespace
}  // namespace tq70::sim
