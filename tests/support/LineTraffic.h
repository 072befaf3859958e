#pragma once
// A busy Modbus RTU line as a listener behind a USB adapter would read it, made up for the
// frame cutter's tests and its measurement: requests and replies of functions 03, 06 and
// 10, exceptions and unanswered requests, with their wire timing at a rate, the adapter's
// packets (up to 62 bytes, sent when full or when its latency timer runs out) and the
// reader's polls. Every frame's place in the byte stream is known, so a cut can be judged.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tq70::test {

using Bytes = std::vector<std::uint8_t>;

struct TimedChunk {
  Bytes bytes;
  std::int64_t readUs = 0;
};

struct LineTraffic {
  std::vector<Bytes> frames;       // in the order they were on the line
  std::vector<std::int64_t> frameEndUs;  // when each frame's last byte left the wire
  std::vector<TimedChunk> chunks;  // as the reader got them
};

struct TrafficShape {
  int rate = 9600;
  int bitsPerByte = 10;
  std::size_t frames = 1000;
  int latencyMaxMs = 16;  // the adapter's latency timer: 1..latencyMaxMs for each packet
  int pollUs = 1000;      // the reader looks this often
  std::uint32_t seed = 1;
  bool busy = false;  // each frame as soon as the frame gap allows (up to 0.3 ms more)
};

LineTraffic MakeLineTraffic(const TrafficShape& shape);

// The frames a cut got wrong: line frames for which no piece of the cut is that frame,
// whole and alone (split, merged or shifted).
std::size_t WrongCuts(const std::vector<Bytes>& line, const std::vector<Bytes>& cut);

}  // namespace tq70::test
