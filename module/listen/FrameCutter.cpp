#include "module/listen/FrameCutter.h"

#include <algorithm>

#include "module/listen/FrameShapes.h"
#include "protocol/ReplyFrame.h"

namespace tq70::listen {
namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;
constexpr std::int64_t kFixedGapUs = 1750;  // above 19200 bit/s
constexpr int kFixedGapAbove = 19200;
constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);

// Shaped as a frame whose CRC failed: a station a request may go to and a function the
// length rules follow (a spoiled byte count or a frame cut short still counts).
bool FrameShaped(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kShortestFrame && Module1::IsRequestStation(bytes[0]) && LengthsOf(bytes).known;
}

}  // namespace

CutterTiming CutterTimingFor(const SerialLine& line, int latencyMs) {
  CutterTiming t;
  const std::int64_t rate = line.rate > 0 ? line.rate : 9600;
  t.charUs = (line.BitsPerByte() * kUsPerSecond + rate - 1) / rate;
  t.gapUs = rate > kFixedGapAbove ? kFixedGapUs : (t.charUs * 7 + 1) / 2;
  t.latencyUs = static_cast<std::int64_t>(std::max(latencyMs, 0)) * 1000;
  return t;
}

void FrameCutter::Feed(std::span<const std::uint8_t> bytes, std::int64_t nowUs, std::vector<HeardFrame>& out) {
  if (bytes.empty()) {
    Idle(nowUs, out);
    return;
  }
  // The line was silent before these bytes at least for the time between the two reads,
  // less their own wire time and what the reading may have held them.
  const auto wire = static_cast<std::int64_t>(bytes.size()) * timing_.charUs;
  const bool silence = !anyRead_ || nowUs - lastReadUs_ - wire - timing_.latencyUs >= timing_.gapUs;
  if (silence && !held_.empty()) Cut(out, true);
  chunks_.push_back({held_.size(), nowUs, silence});
  held_.insert(held_.end(), bytes.begin(), bytes.end());
  lastReadUs_ = nowUs;
  anyRead_ = true;
  Cut(out, false);
}

void FrameCutter::Idle(std::int64_t nowUs, std::vector<HeardFrame>& out) {
  if (held_.empty()) return;
  // Nothing ended on the wire since the last read, less what a read may hold back and a
  // character still on its way.
  if (nowUs - lastReadUs_ - timing_.latencyUs - timing_.charUs >= timing_.gapUs) Cut(out, true);
}

void FrameCutter::Flush(std::vector<HeardFrame>& out) { Cut(out, true); }

bool FrameCutter::GoodFrameAt(std::size_t offset) const {
  const std::span<const std::uint8_t> rest(held_.data() + offset, held_.size() - offset);
  const FrameLengths f = LengthsOf(rest);
  for (std::size_t i = 0; i < f.count; ++i)
    if (f.lengths[i] <= rest.size() && CrcHolds(rest.first(f.lengths[i]))) return true;
  return false;
}

std::size_t FrameCutter::SilenceInside() const {
  for (const Chunk& c : chunks_)
    if (c.offset > 0 && c.silenceBefore) return c.offset;
  return kNoOffset;
}

std::size_t FrameCutter::Resync(std::size_t silence) const {
  const std::size_t end = std::min(silence, held_.size());
  for (std::size_t i = 1; i < end; ++i)
    if (GoodFrameAt(i)) return i;
  return silence;
}

std::size_t FrameCutter::GoodLength(bool& grows, bool ended) const {
  const std::span<const std::uint8_t> head(held_);
  // A reply to the request just heard is taken by the length that request gives it: a
  // shorter length whose CRC happens to hold must not cut it.
  if (!lastRequest_.empty()) {
    if (const auto reply = ReplyLengthFor(lastRequest_, head)) {
      if (*reply > head.size()) {
        grows = true;
        return 0;
      }
      if (CrcHolds(head.first(*reply))) return *reply;
    }
  }
  const FrameLengths f = LengthsOf(head);
  grows = f.more > head.size();
  std::size_t good = 0;
  bool longer = false;
  for (std::size_t i = 0; i < f.count; ++i) {
    const std::size_t length = f.lengths[i];
    if (length > head.size()) {
      grows = true;
      longer = true;
    } else if (CrcHolds(head.first(length))) {
      // Of two lengths that hold, a request's: no reply is awaited.
      if (good == 0 || IsRequestShape(head.first(length))) good = length;
    }
  }
  // No reply is awaited, so a request's longer length goes first: a reply's shorter one
  // whose CRC happens to hold must not cut a request short.
  if (good != 0 && longer && !ended && !IsRequestShape(head.first(good))) return 0;
  return good;
}

void FrameCutter::Cut(std::vector<HeardFrame>& out, bool ended) {
  while (!held_.empty()) {
    bool grows = false;
    if (const std::size_t length = GoodLength(grows, ended)) {
      Emit(length, FrameCheck::Good, out);
      continue;
    }
    // No good frame begins here (yet). A silence the line surely had ends what came before.
    const std::size_t silence = SilenceInside();
    if (grows && silence == kNoOffset && !ended) return;
    const std::span<const std::uint8_t> head(held_);
    std::size_t next = Resync(silence);
    if (next == kNoOffset) {
      if (!ended && head.size() <= kLongestFrame) return;  // the next frame may still come whole
      next = head.size();
    }
    const std::span<const std::uint8_t> piece = head.first(next);
    const FrameCheck check = CrcHolds(piece) && piece.size() >= kShortestFrame ? FrameCheck::Good
                             : FrameShaped(piece)                              ? FrameCheck::CrcFailed
                                                                               : FrameCheck::NoFrame;
    Emit(next, check, out);
  }
}

void FrameCutter::Emit(std::size_t length, FrameCheck check, std::vector<HeardFrame>& out) {
  // The frame is whole once the chunk holding its last byte was read.
  std::int64_t endUs = lastReadUs_;
  for (const Chunk& c : chunks_) {
    if (c.offset >= length) break;
    endUs = c.readUs;
  }
  out.push_back({ByteArray(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(length)), endUs, check});
  const ByteArray& frame = out.back().bytes;
  const bool request = check == FrameCheck::Good && IsRequestShape(frame) &&
                       (lastRequest_.empty() || !Answers(lastRequest_, frame));
  lastRequest_ = request ? frame : ByteArray{};
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(length));
  std::vector<Chunk> rest;
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    const Chunk& c = chunks_[i];
    const std::size_t chunkEnd = i + 1 < chunks_.size() ? chunks_[i + 1].offset : held_.size() + length;
    if (chunkEnd <= length) continue;
    Chunk kept = c;
    if (c.offset < length) {
      kept.offset = 0;
      kept.silenceBefore = false;  // the cut is a frame's end, not a silence
    } else {
      kept.offset = c.offset - length;
    }
    rest.push_back(kept);
  }
  chunks_.swap(rest);
}

}  // namespace tq70::listen
