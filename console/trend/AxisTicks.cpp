#include "console/trend/AxisTicks.h"

#include <algorithm>
#include <cmath>

namespace tq70::trend {

namespace {

// The smallest 1, 2 or 5 x 10^n that is at least `rough`.
double RoundStep(double rough) {
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= rough * (1 - 1e-9)) return m * power;
  }
  return 10 * power;
}

}  // namespace

AxisTicks NiceTicks(double low, double high, int maxTicks) {
  maxTicks = std::max(maxTicks, 2);
  if (high < low) std::swap(low, high);
  if (!(high > low)) {  // one value: a step of 1 around it
    low -= 0.5;
    high += 0.5;
  }
  AxisTicks t;
  // Widening to whole steps may add one step: aim one tick short, then take the next
  // step up while the widened range still has too many.
  for (double step = RoundStep((high - low) / std::max(maxTicks - 2, 1));; step = RoundStep(step * 1.5)) {
    t.step = step;
    t.low = std::floor(low / step + 1e-9) * step;
    t.high = std::ceil(high / step - 1e-9) * step;
    t.count = static_cast<int>(std::lround((t.high - t.low) / step)) + 1;
    if (t.count <= maxTicks) break;
  }
  if (t.low == 0) t.low = 0;  // no "-0"
  t.decimals = t.step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(t.step) - 1e-9));
  return t;
}

}  // namespace tq70::trend
