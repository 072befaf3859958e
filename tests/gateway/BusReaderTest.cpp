// The gateway's poll on a scripted line: a reading per module whether it answered or not,
// a silent module said once and asked again only after its back-off, its return said;
// identifier and module temperature read when a module first answers, not every poll.
#include <gtest/gtest.h>

#include <set>

#include "gateway/BusReader.h"
#include "protocol/Codings.h"
#include "protocol/Module1.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingSio.h"

namespace tq70::gateway {
namespace {

using test::FakeClock;
using test::RecordingSio;

class BusReaderTest : public ::testing::Test {
 protected:
  static constexpr int kPort = 3;
  void SetUp() override {
    sio.present.insert(kPort);
    ASSERT_EQ(link.Open(kPort, {}), 0);
    // The modules in `answering` answer at once: temperatures, identifier, own temperature.
    sio.onWrite = [this](int, const ByteArray& request) {
      const int station = request[0];
      asked.push_back({station, request[3]});
      if (answering.count(station) == 0) return;
      const std::string s = Module1::GetHEXString(ByteArray{request[0]});
      const std::string words = request[3] == 0x28   ? "10 00 FA F8 00 00 FB 00 FC 00 FD 00 FE 00 FF 01 00"
                                : request[3] == 0x21 ? "02 12 34"
                                                     : "02 01 3B";
      sio.Queue(kPort, Module1::MakeFrame(s + " 03 " + words));
    };
  }
  std::size_t Asked(int station, int reg) const {
    return static_cast<std::size_t>(std::count(asked.begin(), asked.end(), std::pair{station, reg}));
  }

  RecordingSio sio;
  FakeClock clock;
  module::Link link{sio, clock, [this](int ms) { clock.Advance(static_cast<std::uint64_t>(ms)); }};
  module::ModuleClient client{link, 0, module::Timing{100, 0}};
  std::vector<std::string> said;
  BusReader reader{client, [this](LogLevel, const std::string& text) { said.push_back(text); }};
  std::set<int> answering{1};
  std::vector<std::pair<int, int>> asked;  // station, first register
};

TEST_F(BusReaderTest, ASilentModuleIsSaidOnceAskedAfterItsBackOffAndItsReturnSaid) {
  reader.SetStations({1, 2});
  auto readings = reader.Poll(0, 5000);
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_EQ(readings[0].station, 1);
  ASSERT_TRUE(readings[0].temps);
  EXPECT_EQ((*readings[0].temps)[0], 250);
  EXPECT_EQ((*readings[0].temps)[1], Module1::FaultValue);
  EXPECT_EQ(readings[0].id, 0x1234);
  EXPECT_EQ(readings[0].moduleTemp, 315);
  EXPECT_EQ(readings[0].wallMs, 5000);
  EXPECT_FALSE(readings[1].temps);
  EXPECT_FALSE(readings[1].id);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("station 2: no valid reply"), std::string::npos) << said[0];

  readings = reader.Poll(500, 5500);  // within the first second: station 2 is not asked
  EXPECT_FALSE(readings[1].temps);
  EXPECT_EQ(Asked(2, 0x28), 1u);
  reader.Poll(1500, 6500);  // asked again, silent again: the wait doubles
  EXPECT_EQ(Asked(2, 0x28), 2u);
  reader.Poll(3000, 8000);
  EXPECT_EQ(Asked(2, 0x28), 2u);
  EXPECT_EQ(said.size(), 1u);

  answering.insert(2);
  readings = reader.Poll(3600, 8600);
  ASSERT_TRUE(readings[1].temps);
  EXPECT_EQ(readings[1].id, 0x1234);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[1], "station 2 answers again");
  // Station 1's identifier and own temperature: read once, again after 30 s.
  EXPECT_EQ(Asked(1, 0x21), 1u);
  reader.Poll(31000, 36000);
  EXPECT_EQ(Asked(1, 0x21), 2u);
  EXPECT_EQ(Asked(1, 0x28), 6u);
}

TEST_F(BusReaderTest, AFailingPortIsThrownAndTheLineDownGivesUnansweredReadings) {
  reader.SetStations({1, 2});
  sio.forced["sio_write"] = -1;
  EXPECT_THROW(reader.Poll(0, 0), module::ModuleError);
  const auto readings = reader.Unanswered(42);
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_EQ(readings[1].station, 2);
  EXPECT_FALSE(readings[0].temps);
  EXPECT_EQ(readings[0].wallMs, 42);
}

}  // namespace
}  // namespace tq70::gateway
