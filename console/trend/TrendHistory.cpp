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
  const std::uint64_t number = firstSample_ + samples_.size();
  samples_.push_back(s);

  if (number % kBlock == 0) blocks_.emplace_back();
  Block& block = blocks_.back();
  for (std::size_t c = 0; c < kChannels; ++c) {
    Extremes& e = block.channels[c];
    e.endsInGap = !s.answered || IsFault(s.temps[c]);
    if (e.endsInGap) continue;
    const Point p{static_cast<double>(ms), s.temps[c] / 10.0};
    if (!e.any || p.degrees < e.low.degrees) e.low = p;
    if (!e.any || p.degrees > e.high.degrees) e.high = p;
    e.any = true;
  }

  while (!samples_.empty() && (samples_.front().ms < ms - kKeepMs || samples_.size() > kMaxSamples)) {
    samples_.pop_front();
    ++firstSample_;
  }
  while (!blocks_.empty() && (firstBlock_ + 1) * kBlock <= firstSample_) {
    blocks_.pop_front();
    ++firstBlock_;
  }
}

void TrendHistory::Clear() {
  firstSample_ += samples_.size();
  samples_.clear();
  blocks_.clear();
  firstBlock_ = (firstSample_ + kBlock - 1) / kBlock;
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
  return DrawFrom(channel, from, to, columns, true);
}

Line TrendHistory::DrawEachSample(int channel, std::int64_t from, std::int64_t to, int columns) const {
  return DrawFrom(channel, from, to, columns, false);
}

Line TrendHistory::DrawFrom(int channel, std::int64_t from, std::int64_t to, int columns, bool useBlocks) const {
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
  auto columnOf = [&](std::int64_t ms) {
    return std::min(columns - 1, static_cast<int>(static_cast<double>(ms - from) / span * columns));
  };
  // A gap shows only where it leaves a pixel column empty: one within a column, or
  // between two neighbouring ones, is narrower than the line. So the runs are at most
  // half the columns, however often a channel flickers into fault.
  bool gap = false;
  auto take = [&](const Point& p, int index) {
    if (gap && index > column.index + 1) endRun();
    gap = false;
    if (index != column.index) {
      column.FlushInto(run);
      column.index = index;
    }
    column.Take(p);
    if (!line.low || p.degrees < *line.low) line.low = p.degrees;
    if (!line.high || p.degrees > *line.high) line.high = p.degrees;
  };
  const auto ch = static_cast<std::size_t>(channel);
  for (auto it = first; it != samples_.end() && it->ms <= to; ++it) {
    // A whole block within one column: its lowest and highest are all the column needs
    // of it, and whether a gap follows its last point (gaps within it are narrower than
    // the column).
    const std::uint64_t number = firstSample_ + static_cast<std::uint64_t>(it - samples_.begin());
    if (useBlocks && number % kBlock == 0 && samples_.end() - it >= static_cast<std::ptrdiff_t>(kBlock)) {
      const Sample& last = *(it + static_cast<std::ptrdiff_t>(kBlock - 1));
      const Extremes& e = blocks_[number / kBlock - firstBlock_].channels[ch];
      const int index = columnOf(it->ms);
      if (last.ms <= to && columnOf(last.ms) == index) {
        if (e.any && e.low.ms <= e.high.ms) {
          take(e.low, index);
          take(e.high, index);
        } else if (e.any) {
          take(e.high, index);
          take(e.low, index);
        }
        gap = e.endsInGap;  // a block without a point ends in a gap too
        it += static_cast<std::ptrdiff_t>(kBlock - 1);
        continue;
      }
    }
    const std::int16_t v = it->temps[ch];
    if (!it->answered || IsFault(v)) {
      gap = true;
      continue;
    }
    take(Point{static_cast<double>(it->ms), v / 10.0}, columnOf(it->ms));
  }
  endRun();
  return line;
}

}  // namespace tq70::trend
