#pragma once
// Plausible readings for the eight channels and the module's own sensor: each a base
// near room temperature, a slow swing of its own period and phase, and a little noise.
#include <array>
#include <cstdint>
#include <random>

namespace tq70::sim {

class TemperatureModel {
 public:
  static constexpr int kChannels = 8;

  explicit TemperatureModel(std::uint64_t seed);

  // Signed tenths of a degree at `seconds` since start, before the channel's offset.
  std::int16_t Channel(int index, double seconds);
  std::int16_t Internal(double seconds);

 private:
  struct Swing {
    double base;       // tenths
    double amplitude;  // tenths
    double period;     // seconds
    double phase;      // radians
  };
  std::int16_t Sample(const Swing& swing, double seconds);

  std::mt19937_64 random_;
  std::array<Swing, kChannels> channels_{};
  Swing internal_{};
};

}  // namespace tq70::sim
