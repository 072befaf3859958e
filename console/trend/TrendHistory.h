#pragma once
// The trend's memory: one sample per poll (its time and the eight registers, or nothing
// when the module did not answer), kept for a little more than a day, and the lines of
// a time range drawn to a given number of pixel columns: at most a channel's lowest and
// highest value per column, so that drawing costs the same for an hour or a day.
// Plain C++: the trend window, the tests and the measurements use it alike.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "protocol/RegisterMap.h"

namespace tq70::trend {

inline constexpr int kChannels = Module1::kChannelCount;
using Temps = std::array<std::int16_t, kChannels>;  // tenths of a degree; the fault marker for a fault

struct Sample {
  std::int64_t ms = 0;  // milliseconds since the epoch
  Temps temps{};
  bool answered = false;
};

struct Point {
  double ms;
  double degrees;
};
// A channel's line: runs of points joined up; between two runs the line has a gap.
struct Line {
  std::vector<std::vector<Point>> runs;
  std::optional<double> low, high;  // the lowest and highest degrees drawn
};

class TrendHistory {
 public:
  // 25 hours: a full day at one poll a second with room to spare.
  static constexpr std::int64_t kKeepMs = 25LL * 3600 * 1000;
  // However close the polls come, never more samples than a day and a bit at 1 s.
  static constexpr std::size_t kMaxSamples = 25 * 3600 + 60;

  void Add(std::int64_t ms, const std::optional<Temps>& temps);
  void Clear();

  std::size_t Size() const { return samples_.size(); }
  bool Empty() const { return samples_.empty(); }
  const Sample& At(std::size_t i) const { return samples_[i]; }
  const Sample& Latest() const { return samples_.back(); }

  // Channel 0..7 between from and to (ms), for `columns` pixel columns: a fault or a
  // missed poll that leaves a column empty ends a run, a column with many samples gives
  // its lowest and highest in the order they came; at most 2 points a column, and fewer
  // runs than columns, whatever the pattern of gaps. A block of samples that falls within
  // one column is taken from its summary, so a day costs about what an hour does.
  Line Draw(int channel, std::int64_t from, std::int64_t to, int columns) const;
  // The same, reading every sample (the yardstick Draw is held to).
  Line DrawEachSample(int channel, std::int64_t from, std::int64_t to, int columns) const;

  static constexpr std::size_t kBlock = 64;  // samples a summary covers

  static bool IsFault(std::int16_t tenths);

 private:
  struct Extremes {
    Point low{}, high{};
    bool endsInGap = false;  // the block's last sample is a missed poll or a fault
    bool any = false;
  };
  struct Block {
    std::array<Extremes, kChannels> channels{};
  };
  Line DrawFrom(int channel, std::int64_t from, std::int64_t to, int columns, bool useBlocks) const;

  std::deque<Sample> samples_;
  std::deque<Block> blocks_;       // block b covers samples b*kBlock .. b*kBlock+kBlock-1 ever added
  std::uint64_t firstSample_ = 0;  // the number of samples_.front() among all ever added
  std::uint64_t firstBlock_ = 0;   // the number of blocks_.front()
};

}  // namespace tq70::trend
