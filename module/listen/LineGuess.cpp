/*
 * Steps through candidate line settings one at a time, counting the good and bad frames heard at
 * each. Advance leaves a candidate at once when its counts are clear, after 64 bytes without a
 * good frame, or after tryUs_. Once all were tried, Finish picks the one with the most good
 * frames. Count adds to whichever candidate is current. Begin restarts at the first one but leaves
 * earlier counts and any found candidate as they were.
 */
#include "module/listen/LineGuess.h"

#include <algorithm>

#include "protocol/Codings.h"
#include "serial/Global.h"

namespace tq70::listen {
namespace {

// These rates are tried first, and the module's other rates are appended after them in their own
// order.
constexpr int kCommonRatesFirst[] = {9600, 19200, 38400, 57600, 115200, 4800, 2400, 1200};

bool Clear(const LineGuess::Tried& t) {
  // Three good frames allow no bad one, and twenty allow two.
  return t.good >= LineGuess::kEnoughFrames && t.bad * 10 <= t.good;
}

}  // namespace

std::vector<SerialLine> GuessCandidates(const SerialLine& base) {
  std::vector<int> rates(std::begin(kCommonRatesFirst), std::end(kCommonRatesFirst));
  for (const int rate : Module1::kModuleBaudRates)
    if (rate != 0 && std::find(rates.begin(), rates.end(), rate) == rates.end()) rates.push_back(rate);
  std::vector<SerialLine> lines;
  for (const int rate : rates) {
    // A rate is kept only when both the port's table and the module's accept it.
    if (Global::BaudToCode(rate) < 0 || !Module1::ModuleBaudCode(rate)) continue;
    for (const Parity parity : {Parity::Even, Parity::Odd, Parity::None}) {
      SerialLine line = base;
      line.rate = rate;
      line.parity = parity;
      lines.push_back(line);
    }
  }
  return lines;
}

LineGuess::LineGuess(std::vector<SerialLine> candidates, int tryMs) : tryUs_(static_cast<std::int64_t>(tryMs) * 1000) {
  for (const SerialLine& line : candidates) tried_.push_back({line});
  over_ = tried_.empty();
}

void LineGuess::Begin(std::int64_t nowUs) {
  current_ = 0;
  startedUs_ = nowUs;
  over_ = tried_.empty();
}

std::optional<SerialLine> LineGuess::Current() const {
  if (over_) return std::nullopt;
  return tried_[current_].line;
}

void LineGuess::Count(const std::vector<ListenEvent>& heard, std::uint64_t bytes) {
  if (over_) return;
  Tried& t = tried_[current_];
  t.bytes += bytes;
  for (const ListenEvent& e : heard) {
    const auto* f = std::get_if<RoledFrame>(&e);
    if (f == nullptr) continue;
    if (f->role == FrameRole::CrcFailed || f->role == FrameRole::NoFrame) {
      ++t.bad;
    } else {
      ++t.good;
    }
  }
}

bool LineGuess::Advance(std::int64_t nowUs) {
  if (over_) return false;
  const Tried& t = tried_[current_];
  if (Clear(t)) {
    found_ = current_;
    over_ = true;
    return true;
  }
  // Bytes heard with no frame passing suggest wrong settings, so the candidate's full time is not
  // waited out.
  const bool hopeless = t.good == 0 && t.bytes >= kHopelessBytes;
  if (!hopeless && nowUs - startedUs_ < tryUs_) return false;
  if (++current_ >= tried_.size()) {
    Finish();
  } else {
    startedUs_ = nowUs;
  }
  return true;
}

void LineGuess::Finish() {
  over_ = true;
  for (std::size_t i = 0; i < tried_.size(); ++i) {
    const Tried& t = tried_[i];
    // Settings whose bad frames match or outnumber the good never win. Of equal counts, the
    // earlier candidate stays.
    if (t.good == 0 || t.good <= t.bad) continue;
    if (!found_ || t.good > tried_[*found_].good) found_ = i;
  }
}

std::optional<SerialLine> LineGuess::Found() const {
  if (!found_) return std::nullopt;
  return tried_[*found_].line;
}

double LineGuess::Progress() const {
  if (tried_.empty() || over_) return 1.0;
  return static_cast<double>(current_) / static_cast<double>(tried_.size());
}

}  // namespace tq70::listen
