#include "console/trend/TrendHistory.h"

#include <algorithm>

#include "protocol/Codings.h"

namespace tq70::trend {

bool TrendHistory::IsFault(std::int16_t tenths) { return tenths == Module1::FaultValue; }

void TrendHistory::Add(std::int64_t ms, const std::optional<Temps>& temps) {
  Sample s;
  s.ms = ms;
  s.answered = temps.has_value();
  if (temps) s.temps = *temps;
  samples_.push_back(s);
  while (!samples_.empty() && (samples_.front().ms < ms - kKeepMs || samples_.size() > kMaxSamples)) {
    samples_.pop_front();
  }
}

namespace {

// What one pixel column holds of a channel so far.
struct Column {
  int index = -1;
  int count = 0;
  Point low{}, high{};

  void Take(const Point& p) {
    if (count == 0 || p.degrees < low.degrees) low = p;
    if (count == 0 || p.degrees > high.degrees) high = p;
    ++count;
  }
  void FlushInto(std::vector<Point>& run) {
    if (count == 0) return;
    if (low.ms == high.ms) {
      run.push_back(low);
    } else if (low.ms < high.ms) {
      run.push_back(low);
      run.push_back(high);
    } else {
      run.push_back(high);
      run.push_back(low);
    }
    count = 0;
  }
};

}  // namespace

Line TrendHistory::Draw(int channel, std::int64_t from, std::int64_t to, int columns) const {
  Line line;
  if (samples_.empty() || to <= from || columns <= 0 || channel < 0 || channel >= kChannels) return line;
  auto first = std::lower_bound(samples_.begin(), samples_.end(), from,
                                [](const Sample& s, std::int64_t t) { return s.ms < t; });
  const double span = static_cast<double>(to - from);
  std::vector<Point> run;
  Column column;
  auto endRun = [&] {
    column.FlushInto(run);
    if (!run.empty()) line.runs.push_back(std::move(run));
    run.clear();
  };
  for (auto it = first; it != samples_.end() && it->ms <= to; ++it) {
    const std::int16_t v = it->temps[static_cast<std::size_t>(channel)];
    if (!it->answered || IsFault(v)) {
      endRun();
      continue;
    }
    const int index = std::min(columns - 1, static_cast<int>(static_cast<double>(it->ms - from) / span * columns));
    if (index != column.index) {
      column.FlushInto(run);
      column.index = index;
    }
    const Point p{static_cast<double>(it->ms), v / 10.0};
    column.Take(p);
    if (!line.low || p.degrees < *line.low) line.low = p.degrees;
    if (!line.high || p.degrees > *line.high) line.high = p.degrees;
  }
  endRun();
  return line;
}

}  // namespace tq70::trend
