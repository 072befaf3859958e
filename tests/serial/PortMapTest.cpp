/*
 * Checks PortMap's COM-number-to-path mapping. Defaults give 1 to 16 to ttyUSB0 to 15, 17 to 32 to
 * ttyACM0 to 15, 33 to 64 to ttyS0 to 31, and no path to anything else. An override, set by number
 * or by a settings key, wins over the default until it is cleared. ParsePortKey reads those keys.
 */
#include <gtest/gtest.h>

#include "serial/PortMap.h"

namespace tq70 {
namespace {

TEST(PortMap, DefaultsGiveUsbAdaptersTheLowNumbers) {
  // Each default range starts again at device 0: COM17 is ttyACM0 and COM33 is ttyS0.
  const std::pair<int, std::string> cases[] = {
      {1, "/dev/ttyUSB0"},  {16, "/dev/ttyUSB15"}, {17, "/dev/ttyACM0"}, {32, "/dev/ttyACM15"},
      {33, "/dev/ttyS0"},   {64, "/dev/ttyS31"},   {65, ""},             {100, ""},
      {0, ""},              {101, ""},             {-3, ""},
  };
  PortMap map;
  for (const auto& [port, path] : cases) EXPECT_EQ(map.PathFor(port), path) << "COM" << port;
}

TEST(PortMap, OverrideWinsAndBadEntriesChangeNothing) {
  PortMap map;
  EXPECT_TRUE(map.SetOverride(5, "/dev/serial/by-id/usb-FTDI_x"));
  EXPECT_TRUE(map.SetOverride("COM70", "/tmp/pty-a"));
  EXPECT_TRUE(map.SetOverride("com2", "/tmp/pty-b"));
  EXPECT_EQ(map.PathFor(5), "/dev/serial/by-id/usb-FTDI_x");
  EXPECT_EQ(map.PathFor(70), "/tmp/pty-a");
  EXPECT_EQ(map.PathFor(2), "/tmp/pty-b");
  EXPECT_EQ(map.PathFor(6), "/dev/ttyUSB5");

  // Snapshot of the overrides. The refused entries that follow (port 0, port 101, an empty path, a
  // key with no number) must leave it unchanged.
  const auto before = map.Overrides();
  EXPECT_FALSE(map.SetOverride(0, "/tmp/x"));
  EXPECT_FALSE(map.SetOverride(101, "/tmp/x"));
  EXPECT_FALSE(map.SetOverride(7, ""));
  EXPECT_FALSE(map.SetOverride("COMx", "/tmp/x"));
  EXPECT_EQ(map.Overrides(), before);

  map.ClearOverride(5);
  // Clearing the override brings back the default: COM5 is ttyUSB4.
  EXPECT_EQ(map.PathFor(5), "/dev/ttyUSB4");
}

TEST(PortMap, ParsesSettingsKeys) {
  // Keys must start with "COM" in any case, followed by only digits that give 1 to 100. Leading
  // zeros are allowed, so COM007 is 7. Blanks, trailing characters and signs are refused.
  const std::pair<std::string, std::optional<int>> cases[] = {
      {"COM1", 1},           {"COM5", 5},          {"com12", 12},        {"Com100", 100},
      {"COM007", 7},         {"COM0", std::nullopt}, {"COM101", std::nullopt},
      {"COM", std::nullopt}, {"COM5a", std::nullopt}, {"COM-1", std::nullopt},
      {" COM5", std::nullopt}, {"LPT1", std::nullopt}, {"COM1000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [key, port] : cases) EXPECT_EQ(PortMap::ParsePortKey(key), port) << key;
}

}  // namespace
}  // namespace tq70
