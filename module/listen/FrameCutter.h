#pragma once
// The bytes heard on a line cut into Modbus RTU frames. A silence of 3.5 characters ends
// a frame on the wire, but the silences a program sees are not always the line's: a USB
// adapter hands bytes over in chunks (its latency timer holds them up to 16 ms), so two
// frames may come in one chunk and one frame in several. The cutter therefore cuts first
// by what the function code and byte count say a frame's length is, checked by the CRC;
// a silence counts only where it is long enough to be the line's whatever the adapter
// did, and decides only where bytes that are no good frame end. Fed with time stamps, it
// needs no clock of its own.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/ByteArray.h"
#include "serial/SerialLine.h"

namespace tq70::listen {

// How a frame heard checks out.
enum class FrameCheck {
  Good,       // its CRC holds
  CrcFailed,  // shaped as a frame (station, known function, length) but its CRC fails
  NoFrame,    // bytes that are no frame: noise, a fragment
};

struct HeardFrame {
  ByteArray bytes;
  std::int64_t endUs = 0;  // when its last byte was read (monotonic microseconds)
  FrameCheck check = FrameCheck::Good;
};

// A USB adapter's latency timer holds bytes up to 16 ms; the program's own look at the
// port adds its poll.
inline constexpr int kAdapterLatencyMs = 16;

struct CutterTiming {
  std::int64_t charUs = 1042;  // one character on the wire
  std::int64_t gapUs = 3646;   // the silence that ends a frame: 3.5 characters, 1750 us above 19200
  std::int64_t latencyUs = 0;  // how much later than on the wire a byte may be read
};
// The timing of a line: its character time, its frame gap, and `latencyMs` of reading.
CutterTiming CutterTimingFor(const SerialLine& line, int latencyMs);

class FrameCutter {
 public:
  explicit FrameCutter(CutterTiming timing) : timing_(timing) {}

  // Bytes read at nowUs; the frames they complete are appended to `out`.
  void Feed(std::span<const std::uint8_t> bytes, std::int64_t nowUs, std::vector<HeardFrame>& out);
  // Nothing more was read by nowUs: bytes held since before a silence the line must have
  // had are ended (a broken frame, noise).
  void Idle(std::int64_t nowUs, std::vector<HeardFrame>& out);
  // Ends whatever is held (the end of listening, a change of line settings).
  void Flush(std::vector<HeardFrame>& out);
  std::size_t Held() const { return held_.size(); }
  const CutterTiming& Timing() const { return timing_; }

 private:
  // A piece of the held bytes as it was read.
  struct Chunk {
    std::size_t offset = 0;  // first byte in held_
    std::int64_t readUs = 0;
    bool silenceBefore = false;  // the line was silent for a frame gap before it, surely
  };

  void Cut(std::vector<HeardFrame>& out, bool ended);
  // The first offset after 0 where a held silence begins, or where a good frame starts.
  std::size_t Resync(std::size_t silence) const;
  std::size_t SilenceInside() const;
  bool GoodFrameAt(std::size_t offset) const;
  void Emit(std::size_t length, FrameCheck check, std::vector<HeardFrame>& out);

  // Where the frame at the start of the held bytes ends by its length and CRC, the reply
  // to the request before it first, a request's length next; 0: no good frame (yet).
  std::size_t GoodLength(bool& grows, bool ended) const;

  CutterTiming timing_;
  ByteArray held_;
  ByteArray lastRequest_;  // the last frame cut, when it was a request: its reply is expected
  std::vector<Chunk> chunks_;
  std::int64_t lastReadUs_ = 0;
  bool anyRead_ = false;
};

}  // namespace tq70::listen
