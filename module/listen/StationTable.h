#pragma once
// One row per station heard on the line: its last values with their age, its requests per
// minute, its reply times (median and worst), time-outs, CRC errors and exceptions; and
// the line's totals. Fed with exchanges and frames; times are the listener's.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "module/listen/Pairer.h"
#include "module/listen/RegisterFields.h"

namespace tq70::listen {

struct HeldValue {
  FieldValue value;
  std::int64_t atUs = 0;  // when the exchange that carried it ended
};

struct StationRow {
  std::uint8_t station = 0;
  std::uint64_t requests = 0;
  std::uint64_t replies = 0;
  std::uint64_t timeouts = 0;
  std::uint64_t crcErrors = 0;
  std::uint64_t exceptions = 0;
  double worstMs = 0;
  std::int64_t firstUs = 0;
  std::int64_t lastUs = 0;
  std::map<std::uint16_t, HeldValue> values;  // by register
  std::deque<double> recentReplyMs;           // the newest, for the median
  std::deque<std::int64_t> recentRequestsUs;  // the last minute's

  // Requests per minute over the last minute (or the time since the first, when shorter).
  double PerMinute(std::int64_t nowUs) const;
  // The median of the newest reply times; nothing before the first reply.
  std::optional<double> MedianMs() const;
};

// The line as a whole.
struct LineTotals {
  std::uint64_t frames = 0;      // every piece the cutter gave, good or not
  std::uint64_t goodFrames = 0;
  std::uint64_t crcFailed = 0;
  std::uint64_t orphans = 0;     // replies without a request
  std::uint64_t noFrames = 0;    // pieces that are no frame
  std::uint64_t noFrameBytes = 0;
  std::uint64_t exchanges = 0;
};

class StationTable {
 public:
  static constexpr std::size_t kKeptReplyTimes = 1000;

  void AddFrame(const RoledFrame& frame);
  void AddExchange(const Exchange& exchange);
  // Forgets everything (a new listening).
  void Clear();

  const std::map<std::uint8_t, StationRow>& Rows() const { return rows_; }
  const LineTotals& Totals() const { return totals_; }

 private:
  StationRow& Row(std::uint8_t station, std::int64_t atUs);

  std::map<std::uint8_t, StationRow> rows_;
  LineTotals totals_;
};

}  // namespace tq70::listen
