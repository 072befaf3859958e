#include "tests/support/LineTraffic.h"

#include <algorithm>
#include <map>
#include <random>

#include "tests/support/RtuFrames.h"

namespace tq70::test {
namespace {

using sim::test::WithCrc;

std::uint8_t Hi(int v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t Lo(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// One exchange's frames: a request and (mostly) its reply.
std::vector<Bytes> Exchange(std::mt19937& random) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const auto station = static_cast<std::uint8_t>(pick(1, 247));
  const int reg = pick(0, 700);
  const int kind = pick(0, 9);
  std::vector<Bytes> frames;
  if (kind <= 5) {  // a read
    const int count = pick(1, 16);
    frames.push_back(WithCrc({station, 0x03, Hi(reg), Lo(reg), 0, static_cast<std::uint8_t>(count)}));
    Bytes reply{station, 0x03, static_cast<std::uint8_t>(2 * count)};
    for (int i = 0; i < 2 * count; ++i) reply.push_back(static_cast<std::uint8_t>(pick(0, 255)));
    frames.push_back(WithCrc(reply));
  } else if (kind == 6) {  // a write of one register, answered by its copy
    frames.push_back(WithCrc({station, 0x06, Hi(reg), Lo(reg), Lo(pick(0, 255)), Lo(pick(0, 255))}));
    frames.push_back(frames.back());
  } else if (kind == 7) {  // a block write
    const int count = pick(1, 8);
    Bytes request{station, 0x10, Hi(reg), Lo(reg), 0, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(2 * count)};
    for (int i = 0; i < 2 * count; ++i) request.push_back(static_cast<std::uint8_t>(pick(0, 255)));
    frames.push_back(WithCrc(request));
    frames.push_back(WithCrc({station, 0x10, Hi(reg), Lo(reg), 0, static_cast<std::uint8_t>(count)}));
  } else if (kind == 8) {  // refused
    frames.push_back(WithCrc({station, 0x03, Hi(reg), Lo(reg), 0, 1}));
    frames.push_back(WithCrc({station, 0x83, static_cast<std::uint8_t>(pick(1, 4))}));
  } else {  // nobody answers
    frames.push_back(WithCrc({station, 0x03, Hi(reg), Lo(reg), 0, 2}));
  }
  return frames;
}

}  // namespace

LineTraffic MakeLineTraffic(const TrafficShape& shape) {
  std::mt19937 random(shape.seed);
  auto pick = [&](std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(random); };
  const std::int64_t charUs = (shape.bitsPerByte * 1'000'000LL + shape.rate - 1) / shape.rate;
  const std::int64_t gapUs = shape.rate > 19200 ? 1750 : (charUs * 7 + 1) / 2;

  LineTraffic traffic;
  // Each byte with the moment its last bit left the wire.
  std::vector<std::pair<std::uint8_t, std::int64_t>> wire;
  std::int64_t t = 0;
  while (traffic.frames.size() < shape.frames) {
    for (const Bytes& frame : Exchange(random)) {
      // A frame begins after the frame gap and a turn-around of up to 30 ms; a busy line's
      // master asks again as soon as the gap allows.
      t += gapUs + (shape.busy ? pick(0, 300) : pick(0, pick(0, 3) == 0 ? 30'000 : 2'000));
      for (const std::uint8_t b : frame) {
        t += charUs;
        wire.emplace_back(b, t);
      }
      traffic.frames.push_back(frame);
      traffic.frameEndUs.push_back(t);
    }
  }
  // The adapter: a packet goes when 62 bytes wait or its latency timer runs out.
  constexpr std::size_t kPacket = 62;
  std::vector<std::pair<std::size_t, std::int64_t>> packets;  // (bytes so far, sent at)
  std::size_t first = 0;
  while (first < wire.size()) {
    const std::int64_t due = wire[first].second + pick(1, shape.latencyMaxMs) * 1000;
    std::size_t last = first;
    while (last + 1 < wire.size() && last + 1 - first < kPacket && wire[last + 1].second <= due) ++last;
    const std::int64_t sent = last + 1 - first == kPacket ? wire[last].second : due;
    packets.emplace_back(last + 1, sent);
    first = last + 1;
  }
  // The reader: at each poll it takes every packet sent by then.
  std::size_t taken = 0;
  std::int64_t poll = -1;
  for (const auto& [end, sent] : packets) {
    if (sent > poll) poll = (sent / shape.pollUs + 1) * shape.pollUs + pick(0, shape.pollUs / 4);
    if (traffic.chunks.empty() || traffic.chunks.back().readUs != poll) traffic.chunks.push_back({{}, poll});
    for (std::size_t i = taken; i < end; ++i) traffic.chunks.back().bytes.push_back(wire[i].first);
    taken = end;
  }
  return traffic;
}

std::size_t WrongCuts(const std::vector<Bytes>& line, const std::vector<Bytes>& cut) {
  // Both as ranges of the one byte stream.
  std::map<std::size_t, std::size_t> pieces;  // start -> length
  std::size_t at = 0;
  for (const Bytes& piece : cut) {
    pieces[at] = piece.size();
    at += piece.size();
  }
  std::size_t wrong = 0;
  at = 0;
  for (const Bytes& frame : line) {
    const auto it = pieces.find(at);
    if (it == pieces.end() || it->second != frame.size()) ++wrong;
    at += frame.size();
  }
  return wrong;
}

}  // namespace tq70::test
