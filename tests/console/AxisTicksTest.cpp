// Round ticks for the trend's degree axis: a table of ranges and the ticks they get.
#include <gtest/gtest.h>

#include <cmath>

#include "console/trend/AxisTicks.h"

namespace tq70::trend {
namespace {

struct Case {
  double low, high;
  int maxTicks;
  double tickLow, tickHigh, step;
  int count, decimals;
};

// The step is 1, 2 or 5 times a power of ten.
bool RoundStep(double step) {
  const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  const double m = step / power;
  return std::abs(m - 1) < 1e-9 || std::abs(m - 2) < 1e-9 || std::abs(m - 5) < 1e-9;
}

TEST(AxisTicksTest, RangesAreWidenedToWholeRoundSteps) {
  const Case cases[] = {
      // the labels of before: 463.4, -556.6 ...
      {-556.6, 463.4, 8, -600, 600, 200, 7, 0},
      // one channel at the fault-like floor beside seven at room temperature
      {-3276.8, 30.0, 8, -4000, 1000, 1000, 6, 0},
      {20.1, 25.4, 8, 20, 26, 1, 7, 0},
      {0, 100, 8, 0, 100, 20, 6, 0},
      {-10.55, 110.05, 8, -50, 150, 50, 5, 0},
      // tenths: a label needs one decimal
      {-0.3, 0.2, 8, -0.3, 0.2, 0.1, 6, 1},
      // one value: a step around it
      {25.0, 25.0, 8, 24.4, 25.6, 0.2, 7, 1},
      // reversed ends are taken in order
      {100, 0, 8, 0, 100, 20, 6, 0},
      // few ticks: the step grows until they fit
      {0, 100, 2, 0, 100, 100, 2, 0},
      {1, 99, 3, 0, 100, 100, 2, 0},
      {-1.5, 1.5, 4, -2, 2, 2, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " in " << c.maxTicks);
    const AxisTicks t = NiceTicks(c.low, c.high, c.maxTicks);
    EXPECT_NEAR(t.low, c.tickLow, 1e-9);
    EXPECT_NEAR(t.high, c.tickHigh, 1e-9);
    EXPECT_NEAR(t.step, c.step, 1e-12);
    EXPECT_EQ(t.count, c.count);
    EXPECT_EQ(t.decimals, c.decimals);
    EXPECT_TRUE(RoundStep(t.step));
    EXPECT_LE(t.count, std::max(c.maxTicks, 2));
    EXPECT_LE(t.low, std::min(c.low, c.high) + 1e-9);
    EXPECT_GE(t.high, std::max(c.low, c.high) - 1e-9);
  }
}

}  // namespace
}  // namespace tq70::trend
