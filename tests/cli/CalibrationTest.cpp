// What a calibration proposes for each channel from its readings: the offset that brings
// the mean onto the reference, and the channels it must leave alone.
#include <gtest/gtest.h>

#include "module/Calibration.h"
#include "protocol/Codings.h"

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
