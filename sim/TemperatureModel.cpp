/*
 * Produces readings in tenths of a degree. Each channel follows a sine swing around its own base,
 * or, with calibration probes, a fixed true value plus its own error. WithNoise then adds noise
 * and rounds into 16 bits.
 */
#include "TemperatureModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tq70::sim {

TemperatureModel::TemperatureModel(std::uint64_t seed, const Probes& probes) : random_(seed), probes_(probes) {
  std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
  std::uniform_real_distribution<double> period(60.0, 180.0);
  for (int i = 0; i < kChannels; ++i)
    channels_[static_cast<std::size_t>(i)] = Swing{205.0 + 12.0 * i, 15.0, period(random_), phase(random_)};
  internal_ = Swing{315.0, 8.0, 600.0, phase(random_)};
}

std::int16_t TemperatureModel::Channel(int index, double seconds) {
  const auto i = static_cast<std::size_t>(index);
  const double level = probes_.truth ? *probes_.truth * 10.0 : Level(channels_[i], seconds);
  return WithNoise(level + probes_.error[i] * 10.0, probes_.noise);
}

std::int16_t TemperatureModel::Internal(double seconds) { return WithNoise(Level(internal_, seconds), std::nullopt); }

double TemperatureModel::Level(const Swing& swing, double seconds) {
  return swing.base + swing.amplitude * std::sin(2.0 * std::numbers::pi * seconds / swing.period + swing.phase);
}

std::int16_t TemperatureModel::WithNoise(double tenths, std::optional<double> noiseDegrees) {
  double value = tenths;
  // Unset noise adds a whole -2 to +2 tenths; a width of zero or less adds nothing.
  if (noiseDegrees) {
    if (*noiseDegrees > 0) value += std::uniform_real_distribution<double>(-*noiseDegrees, *noiseDegrees)(random_) * 10.0;
  } else {
    value += std::uniform_int_distribution<int>(-2, 2)(random_);
  }
  return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

}  // namespace tq70::sim
