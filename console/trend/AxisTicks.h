#pragma once
// Round tick values for the trend's degree axis: the range widened to whole steps of 1, 2
// or 5 times a power of ten, so the labels read 0, 50, 100 rather than 463.4, -556.6.
// Plain C++: the window and its tests use it alike.

namespace tq70::trend {

struct AxisTicks {
  double low = 0;   // the first tick, at or below the lowest value
  double high = 0;  // the last tick, at or above the highest value
  double step = 1;  // 1, 2 or 5 x 10^n
  int count = 2;    // ticks from low to high, both included
  int decimals = 0; // what the labels need to show the step
};

// Ticks for values from `low` to `high` with at most `maxTicks` ticks (at least 2); a range
// of no width is centred in one step.
AxisTicks NiceTicks(double low, double high, int maxTicks = 8);

}  // namespace tq70::trend
