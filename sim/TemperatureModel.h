#pragma once
// Plausible readings for the eight channels and the module's own sensor: each a base
// near room temperature, a slow swing of its own period and phase, and a little noise.
// For calibration runs the channels can instead hold one known true temperature, each
// with a fixed sensor error of its own and uniform noise of a chosen width.
#include <array>
#include <cstdint>
#include <optional>
#include <random>

namespace tq70::sim {

// What the thermocouples in front of the module read, in degrees.
struct Probes {
  std::optional<double> truth;       // every channel steady at this; otherwise the swing
  std::array<double, 8> error{};     // added to a channel's reading
  std::optional<double> noise;       // uniform in [-noise, +noise]; otherwise ±0.2
};

class TemperatureModel {
 public:
  static constexpr int kChannels = 8;

  explicit TemperatureModel(std::uint64_t seed, const Probes& probes = {});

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
  // Tenths at `seconds` before noise.
  static double Level(const Swing& swing, double seconds);
  std::int16_t WithNoise(double tenths, std::optional<double> noiseDegrees);

  std::mt19937_64 random_;
  std::array<Swing, kChannels> channels_{};
  Swing internal_{};
  Probes probes_;
};

}  // namespace tq70::sim
