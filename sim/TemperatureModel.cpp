#include "TemperatureModel.h"

#include <cmath>
#include <numbers>

namespace tq70::sim {

TemperatureModel::TemperatureModel(std::uint64_t seed) : random_(seed) {
  std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
  std::uniform_real_distribution<double> period(60.0, 180.0);
  for (int i = 0; i < kChannels; ++i)
    channels_[static_cast<std::size_t>(i)] = Swing{205.0 + 12.0 * i, 15.0, period(random_), phase(random_)};
  internal_ = Swing{315.0, 8.0, 600.0, phase(random_)};
}

std::int16_t TemperatureModel::Channel(int index, double seconds) {
  return Sample(channels_[static_cast<std::size_t>(index)], seconds);
}

std::int16_t TemperatureModel::Internal(double seconds) { return Sample(internal_, seconds); }

std::int16_t TemperatureModel::Sample(const Swing& swing, double seconds) {
  std::uniform_int_distribution<int> noise(-2, 2);
  const double value =
      swing.base + swing.amplitude * std::sin(2.0 * std::numbers::pi * seconds / swing.period + swing.phase);
  return static_cast<std::int16_t>(std::lround(value) + noise(random_));
}

}  // namespace tq70::sim
