// The frame cutter fed bytes with time stamps, no clock: frames that come together, apart,
// broken, among noise, and a busy line read through a USB adapter's packets.
#include <gtest/gtest.h>

#include "module/listen/FrameCutter.h"
#include "tests/listen/ListenFrames.h"
#include "tests/support/LineTraffic.h"

namespace tq70::listen::test {
namespace {

using Check = FrameCheck;

// One read as a reader would return it, stamped in milliseconds. The tests multiply the stamp by
// 1000 to get the microseconds the cutter takes.
struct Chunk {
  Bytes bytes;
  std::int64_t atMs;
};

// One scenario: the chunks in order, the adapter latency in ms handed to CutterTimingFor, and the
// expected frames with their checks, in order.
struct CutCase {
  const char* name;
  std::vector<Chunk> chunks;
  int latencyMs;
  std::vector<std::pair<Bytes, Check>> expected;
};

const Bytes kRead = WithCrc({1, 0x03, 0x00, 0x28, 0x00, 0x08});
// 21 bytes: station, function, byte count 16, eight words and the CRC.
const Bytes kReply = ReadReply(1, {250, 251, 0xF800, 253, 254, 255, 256, 257});
const Bytes kWrite = WithCrc({2, 0x06, 0x01, 0xF6, 0x00, 0x05});
const Bytes kUnknown = WithCrc({1, 0x2B, 0x0E, 0x01, 0x00});

// Copies the half-open range [from, to) of b.
Bytes Part(const Bytes& b, std::size_t from, std::size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

std::vector<CutCase> Cases() {
  // In the third case the joined stream is 8 + 21 + 8 = 37 bytes, cut at 5, inside the read, and
  // at 30, one byte into the write. Spoiled(kReply, 2) turns the byte count 16 into 0. With a
  // latency of 1 ms, the 60 ms gap ends the unknown frame, and the 9-byte piece of the reply comes
  // out as a failed frame.
  return {
      {"two frames in one chunk", {{Joined({kRead, kReply}), 0}}, 16, {{kRead, Check::Good}, {kReply, Check::Good}}},
      {"one frame in three chunks, far apart behind an adapter",
       {{Part(kReply, 0, 3), 0}, {Part(kReply, 3, 12), 16}, {Part(kReply, 12, kReply.size()), 32}},
       16,
       {{kReply, Check::Good}}},
      {"a read, its reply and a write, cut across chunks anywhere",
       {{Part(Joined({kRead, kReply, kWrite}), 0, 5), 0},
        {Part(Joined({kRead, kReply, kWrite}), 5, 30), 1},
        {Part(Joined({kRead, kReply, kWrite}), 30, 37), 2}},
       16,
       {{kRead, Check::Good}, {kReply, Check::Good}, {kWrite, Check::Good}}},
      {"a request whose CRC fails, then its reply", {{Joined({Spoiled(kRead, 7), kReply}), 0}}, 16,
       {{Spoiled(kRead, 7), Check::CrcFailed}, {kReply, Check::Good}}},
      {"a reply whose byte count is spoiled, then the next request", {{Joined({Spoiled(kReply, 2), kRead}), 0}}, 16,
       {{Spoiled(kReply, 2), Check::CrcFailed}, {kRead, Check::Good}}},
      {"noise before a frame", {{Joined({{0xFF, 0xFE, 0x00}, kWrite}), 0}}, 16,
       {{{0xFF, 0xFE, 0x00}, Check::NoFrame}, {kWrite, Check::Good}}},
      {"an exception reply", {{Exception(3, 0x03, 2), 0}}, 16, {{Exception(3, 0x03, 2), Check::Good}}},
      {"a block write and its reply back to back",
       {{Joined({BlockWrite(1, 600, {1, 2, 3, 4, 5, 6, 7, 0}), BlockWriteReply(1, 600, 8)}), 0}},
       16,
       {{BlockWrite(1, 600, {1, 2, 3, 4, 5, 6, 7, 0}), Check::Good}, {BlockWriteReply(1, 600, 8), Check::Good}}},
      {"a function the length rules do not know, ended by a silence", {{kUnknown, 0}, {kRead, 60}}, 1,
       {{kUnknown, Check::Good}, {kRead, Check::Good}}},
      {"a frame cut short by the line going quiet", {{Part(kReply, 0, 9), 0}}, 1,
       {{Part(kReply, 0, 9), Check::CrcFailed}}},
  };
}

TEST(FrameCutter, CutsByLengthAndCrcWhateverTheChunks) {
  for (const CutCase& c : Cases()) {
    FrameCutter cutter(CutterTimingFor(SerialLine{}, c.latencyMs));
    std::vector<HeardFrame> out;
    // Chunk times go in as microseconds. The Idle one second past the last chunk releases anything
    // still held, so Held() must then be zero.
    for (const Chunk& chunk : c.chunks) cutter.Feed(chunk.bytes, chunk.atMs * 1000, out);
    cutter.Idle(c.chunks.back().atMs * 1000 + 1'000'000, out);
    ASSERT_EQ(out.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].bytes, c.expected[i].first) << c.name << ", frame " << i;
      EXPECT_EQ(out[i].check, c.expected[i].second) << c.name << ", frame " << i;
    }
    EXPECT_EQ(cutter.Held(), 0u) << c.name;
  }
}

TEST(FrameCutter, HoldsABeginningUntilTheLineMustHaveBeenQuiet) {
  FrameCutter cutter(CutterTimingFor(SerialLine{}, 16));
  std::vector<HeardFrame> out;
  // With a 16 ms latency, the first ten bytes of the reply heard at 0 are still held at 15 ms. The
  // rest arrives at 16 ms and completes the frame, which takes the later chunk's time as its end.
  cutter.Feed(Part(kReply, 0, 10), 0, out);
  cutter.Idle(15'000, out);  // an adapter may still hold the rest
  EXPECT_TRUE(out.empty());
  cutter.Feed(Part(kReply, 10, kReply.size()), 16'000, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, kReply);
  EXPECT_EQ(out[0].endUs, 16'000);
}

// A busy line behind an adapter whose latency timer runs up to 16 ms, read every
// millisecond: every frame comes out whole and alone, at a slow and a fast rate.
TEST(FrameCutter, CutsABusyLineReadThroughAUsbAdapterRight) {
  // Each rate seeds its own traffic, and the cutter is given one ms more than the largest latency
  // the generated traffic uses. Flush then ends whatever is left without needing a later time.
  for (const int rate : {9600, 115200}) {
    tq70::test::TrafficShape shape;
    shape.rate = rate;
    shape.frames = 3000;
    shape.seed = static_cast<std::uint32_t>(rate);
    const tq70::test::LineTraffic traffic = tq70::test::MakeLineTraffic(shape);
    SerialLine line;
    line.rate = rate;
    FrameCutter cutter(CutterTimingFor(line, shape.latencyMaxMs + 1));
    std::vector<HeardFrame> out;
    for (const tq70::test::TimedChunk& chunk : traffic.chunks) cutter.Feed(chunk.bytes, chunk.readUs, out);
    cutter.Flush(out);
    std::vector<Bytes> cut;
    for (const HeardFrame& f : out) {
      EXPECT_EQ(f.check, Check::Good) << rate;
      cut.push_back(f.bytes);
    }
    EXPECT_EQ(tq70::test::WrongCuts(traffic.frames, cut), 0u) << "at " << rate;
    EXPECT_EQ(cut.size(), traffic.frames.size()) << "at " << rate;
  }
}

}  // namespace
}  // namespace tq70::listen::test
