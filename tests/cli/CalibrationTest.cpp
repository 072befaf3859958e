// What a calibration proposes for each channel from its readings: the offset that brings
// the mean onto the reference, and the channels it must leave alone.
#include <gtest/gtest.h>

#include "module/Calibration.h"
#include "protocol/Codings.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedModule.h"

namespace tq70::module {
namespace {

constexpr std::int16_t kFault = Module1::FaultValue;

TEST(Calibration, EachChannelGetsTheOffsetThatBringsItsMeanOntoTheReference) {
  CalibrationSettings settings;
  settings.reference = {100.0, 100.0, 100.0, 100.0, 100.0, 100.0, 100.0, std::nullopt};
  const std::array<std::int16_t, kChannels> offsets{0, 5, 0, 0, 0, 120, -3, 0};
  // Columns: CH1 reads 101.3 (needs -1.3), CH2 99.5 with +0.5 in force (needs +1.0 in all),
  // CH3 right already, CH4 in fault once, CH5 spreads 0.6, CH6 needs 12.8 in all, CH7
  // reads 100.05 on average (rounds half to even: -0.05 -> -0.0), CH8 is not in the bath.
  const std::vector<TemperatureRow> readings{
      {1013, 995, 1000, 1000, 997, 990, 1000, 250},
      {1012, 995, 1000, kFault, 1003, 990, 1001, 251},
      {1014, 995, 1000, 1000, 1000, 990, 1000, 252},
      {1013, 995, 1000, 1000, 1000, 990, 1001, 250},
  };
  const auto channels = ProposeOffsets(settings, offsets, readings);
  const struct {
    CalibrationState state;
    std::optional<int> needed;
    double mean, spread;
  } expected[] = {
      {CalibrationState::Written, -13, 101.3, 0.2},   {CalibrationState::Written, 10, 99.5, 0},
      {CalibrationState::Unchanged, 0, 100.0, 0},     {CalibrationState::Fault, std::nullopt, 0, 0},
      {CalibrationState::Unsettled, 0, 100.0, 0.6},   {CalibrationState::OutOfRange, 130, 99.0, 0},
      {CalibrationState::Unchanged, -3, 100.05, 0.1}, {CalibrationState::NotChosen, std::nullopt, 25.075, 0.2},
  };
  for (std::size_t i = 0; i < kChannels; ++i) {
    SCOPED_TRACE("CH" + std::to_string(i + 1));
    EXPECT_EQ(channels[i].channel, static_cast<int>(i + 1));
    EXPECT_EQ(channels[i].state, expected[i].state) << StateName(channels[i].state);
    EXPECT_EQ(channels[i].needed, expected[i].needed);
    EXPECT_EQ(channels[i].offsetBefore, offsets[i]);
    if (expected[i].state == CalibrationState::Fault) {
      EXPECT_FALSE(channels[i].mean);
    } else {
      EXPECT_NEAR(channels[i].mean.value_or(-1), expected[i].mean, 1e-9);
      EXPECT_NEAR(channels[i].spread.value_or(-1), expected[i].spread, 1e-9);
    }
  }
  // Only the written channels change; every other keeps its offset.
  EXPECT_EQ(ProposedOffsets(channels), (std::array<std::int16_t, kChannels>{-13, 10, 0, 0, 0, 120, -3, 0}));
}

TEST(Calibration, TheSpreadLimitAndTheRangeEdgesAreInclusive) {
  CalibrationSettings settings;
  settings.reference.fill(0.0);
  settings.maxSpread = 0.5;
  // CH1 spreads exactly 0.5 (mean 0.25: -2.5 tenths, half to even); CH2 needs exactly
  // -12.8, CH3 exactly +12.7, CH4 +12.8 and CH5 -12.9: one tenth past each end.
  const std::vector<TemperatureRow> readings{{0, 128, -127, -128, 129, 0, 0, 0},
                                             {5, 128, -127, -128, 129, 0, 0, 0}};
  const auto channels = ProposeOffsets(settings, {}, readings);
  EXPECT_EQ(channels[0].state, CalibrationState::Written);
  EXPECT_EQ(channels[0].needed, -2);
  EXPECT_EQ(channels[1].state, CalibrationState::Written);
  EXPECT_EQ(channels[2].state, CalibrationState::Written);
  EXPECT_EQ(channels[3].state, CalibrationState::OutOfRange);
  EXPECT_EQ(channels[4].state, CalibrationState::OutOfRange);
  settings.maxSpread = 0.4;
  EXPECT_EQ(ProposeOffsets(settings, {}, readings)[0].state, CalibrationState::Unsettled);
}

}  // namespace
}  // namespace tq70::module

namespace tq70::module {
namespace {

// A module whose eight channels read 101.3 with no offset in force: CH1-CH4 are in the
// reference at 100, so they need -1.3 each (the block write), CH5-CH8 are not.
struct CalibrationBench {
  test::RecordingSio sio;
  test::FakeClock clock;
  test::ScriptedModule fake{sio, {{0x001E, 1}, {0x001F, 5}}, {}};
  Link link{sio, clock, [this](int ms) { clock.Advance(static_cast<std::uint64_t>(ms)); }};
  ModuleClient client{link, 1, {50, 0}};
  CalibrationSettings settings;

  CalibrationBench() {
    for (std::uint16_t reg = 0x0028; reg < 0x0030; ++reg) fake.regs[reg] = 1013;
    sio.present.insert(1);
    sio.onWrite = [this](int port, const ByteArray& f) { fake.Answer(port, f); };
    EXPECT_EQ(link.Open(1, {}), 0);
    settings.reference = {100.0, 100.0, 100.0, 100.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    settings.samples = 3;
  }
  std::int16_t Offset(int channel) { return static_cast<std::int16_t>(fake.regs[static_cast<std::uint16_t>(0x01F4 + channel - 1)]); }
  // The operator sets CH5 to 2.0 with another tool while the readings are taken.
  void SomeoneSetsCh5() { fake.regs[0x01F4 + 4] = 20; }
};

// An offset set on a channel that is not calibrated, between the first reading and the
// write, is not undone by the block write: the window's write and tq70ctl calibrate alike.
TEST(CalibrationWrite, KeepsAnOffsetSetMeanwhileOnAChannelNotCalibrated) {
  {  // the window: proposals from the offsets at the start, the write later
    CalibrationBench b;
    std::vector<TemperatureRow> readings(3, b.client.ReadTemps());
    auto channels = ProposeOffsets(b.settings, b.client.ReadConfig().offsets, readings);
    b.SomeoneSetsCh5();
    ModuleConfig target;
    const auto report = WriteProposals(b.client, channels, &target);
    ASSERT_TRUE(report && report->Succeeded());
    for (int ch = 1; ch <= 4; ++ch) EXPECT_EQ(b.Offset(ch), -13) << "CH" << ch;
    EXPECT_EQ(b.Offset(5), 20) << "CH5 keeps what was set meanwhile";
    EXPECT_EQ(channels[4].offsetAfter, 20);
    EXPECT_EQ(target.offsets, (std::array<std::int16_t, kChannels>{-13, -13, -13, -13, 20, 0, 0, 0}));
  }
  {  // tq70ctl calibrate: the same while it waits between readings
    CalibrationBench b;
    int waits = 0;
    const CalibrationRun run = Calibrate(b.client, b.settings, false, [&](int ms) {
      if (++waits == 1) b.SomeoneSetsCh5();
      b.clock.Advance(static_cast<std::uint64_t>(ms));
      return true;
    });
    ASSERT_TRUE(run.write && run.write->Succeeded());
    EXPECT_EQ(b.Offset(1), -13);
    EXPECT_EQ(b.Offset(5), 20) << "CH5 keeps what was set meanwhile";
    EXPECT_EQ(run.channels[4].offsetAfter, 20);
  }
}

}  // namespace
}  // namespace tq70::module
