/*
 * Keeps one row per station, keyed by station number, plus the line's totals. A row is created at
 * its first sighting and is stamped with its first and latest times. AddFrame counts frame totals
 * and charges CRC failures to a station. AddExchange counts requests, keeps a minute's window of
 * request times, and keeps up to kKeptReplyTimes reply times along with the values of normal
 * replies.
 */
#include "module/listen/StationTable.h"

#include <algorithm>

#include "protocol/ReplyFrame.h"

namespace tq70::listen {
namespace {

constexpr std::int64_t kMinuteUs = 60'000'000;
constexpr std::int64_t kSecondUs = 1'000'000;

}  // namespace

double StationRow::PerMinute(std::int64_t nowUs) const {
  const auto recent = static_cast<double>(
      std::count_if(recentRequestsUs.begin(), recentRequestsUs.end(), [&](std::int64_t t) { return nowUs - t < kMinuteUs; }));
  // The count is scaled by the time since the row's first sighting, held between 1 s and 60 s: 5
  // requests with the row 30 s old give 5 × 60 / 30 = 10 per minute.
  const std::int64_t span = std::clamp<std::int64_t>(nowUs - firstUs, kSecondUs, kMinuteUs);
  return recent * static_cast<double>(kMinuteUs) / static_cast<double>(span);
}

std::optional<double> StationRow::MedianMs() const {
  if (recentReplyMs.empty()) return std::nullopt;
  std::vector<double> sorted(recentReplyMs.begin(), recentReplyMs.end());
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  if (sorted.size() % 2 == 1) return *middle;
  const double upper = *middle;
  // With an even count the lower middle is the largest value before middle, where nth_element
  // leaves no greater one: 10, 20, 30, 40 gives (20 + 30) / 2 = 25.
  const double lower = *std::max_element(sorted.begin(), middle);
  return (lower + upper) / 2;
}

StationRow& StationTable::Row(std::uint8_t station, std::int64_t atUs) {
  // Only a new row gets its station and firstUs; lastUs never moves back.
  auto [it, added] = rows_.try_emplace(station);
  StationRow& row = it->second;
  if (added) {
    row.station = station;
    row.firstUs = atUs;
  }
  row.lastUs = std::max(row.lastUs, atUs);
  return row;
}

void StationTable::AddFrame(const RoledFrame& f) {
  ++totals_.frames;
  const auto& bytes = f.frame.bytes;
  switch (f.role) {
    case FrameRole::Request:
    case FrameRole::Reply:
      ++totals_.goodFrames;
      break;
    case FrameRole::Orphan:
      ++totals_.goodFrames;
      ++totals_.orphans;
      break;
    case FrameRole::CrcFailed:
      ++totals_.crcFailed;
      // A broken frame is also charged to its station when byte 0 is a request station address.
      if (Module1::IsRequestStation(bytes[0])) ++Row(bytes[0], f.frame.endUs).crcErrors;
      break;
    case FrameRole::NoFrame:
      ++totals_.noFrames;
      totals_.noFrameBytes += bytes.size();
      break;
  }
}

void StationTable::AddExchange(const Exchange& x) {
  ++totals_.exchanges;
  const std::int64_t at = x.reply ? x.reply->endUs : x.request.endUs;
  StationRow& row = Row(x.Station(), at);
  ++row.requests;
  // The window is trimmed against this exchange's end, keeping requests less than a minute older
  // than it.
  row.recentRequestsUs.push_back(x.request.endUs);
  while (!row.recentRequestsUs.empty() && at - row.recentRequestsUs.front() >= kMinuteUs) row.recentRequestsUs.pop_front();
  switch (x.outcome) {
    case Exchange::Outcome::TimedOut: ++row.timeouts; return;
    case Exchange::Outcome::BadReply: return;  // counted as the CRC error it is
    case Exchange::Outcome::Exception: ++row.exceptions; break;
    case Exchange::Outcome::Reply: break;
  }
  // Exceptions count as replies with a reply time; only normal replies update the held values,
  // overwriting each register's last one.
  ++row.replies;
  const double ms = x.ReplyMs();
  row.worstMs = std::max(row.worstMs, ms);
  row.recentReplyMs.push_back(ms);
  if (row.recentReplyMs.size() > kKeptReplyTimes) row.recentReplyMs.pop_front();
  if (x.outcome != Exchange::Outcome::Reply) return;
  for (const FieldValue& v : ValuesOf(x)) row.values[v.reg] = {v, at};
}

void StationTable::Clear() {
  rows_.clear();
  totals_ = {};
}

}  // namespace tq70::listen
