// Figures of listening for scripts/measure.sh; it prints them and judges nothing.
//   tq70_bench_listen cut FRAMES
//     The frame cutter on a made-up busy line read through a USB adapter (packets of up
//     to 62 bytes, a latency timer of 1-16 ms, the reader looking every millisecond), at
//     9600 and 115200: frames cut wrong (split, merged or shifted), and per 10,000.
//   tq70_bench_listen feed RATE SECONDS GO_FILE
//     A busy line on a pseudo-terminal for a listener: prints "link=PATH", waits until
//     GO_FILE exists (the listener has opened the line), then writes frames back to back at
//     the rate's wire pace for about SECONDS, each frame whole; prints "fed_frames=N" at the end, then holds the line open (quiet)
//     until it is stopped.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "module/listen/FrameCutter.h"
#include "tests/support/LineTraffic.h"
#include "tests/support/Pty.h"

namespace {

using namespace tq70;

int Cut(std::size_t frames) {
  for (const int rate : {9600, 115200}) {
    test::TrafficShape shape;
    shape.rate = rate;
    shape.frames = frames;
    shape.seed = 7;
    const test::LineTraffic traffic = test::MakeLineTraffic(shape);
    SerialLine line;
    line.rate = rate;
    listen::FrameCutter cutter(listen::CutterTimingFor(line, shape.latencyMaxMs + 1));
    std::vector<listen::HeardFrame> out;
    for (const test::TimedChunk& chunk : traffic.chunks) cutter.Feed(chunk.bytes, chunk.readUs, out);
    cutter.Flush(out);
    std::vector<test::Bytes> cut;
    for (const auto& f : out) cut.push_back(f.bytes);
    const std::size_t wrong = test::WrongCuts(traffic.frames, cut);
    std::printf("cut_%d_frames=%zu\ncut_%d_wrong=%zu\ncut_%d_per10000=%.2f\n", rate, traffic.frames.size(), rate, wrong,
                rate, 10000.0 * static_cast<double>(wrong) / static_cast<double>(traffic.frames.size()));
  }
  return 0;
}

int Feed(int rate, double seconds, const std::string& go) {
  test::Pty pty;
  if (!pty.Ok()) return 1;
  std::printf("link=%s\n", pty.LinkPath().c_str());
  std::fflush(stdout);
  // The listener has the line open once the go file is there.
  while (!std::filesystem::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  test::TrafficShape shape;
  shape.rate = rate;
  shape.busy = true;
  // A busy frame takes about 40 characters of wire time with its gap.
  shape.frames = static_cast<std::size_t>(seconds * rate / 10.0 / 40.0);
  const test::LineTraffic traffic = test::MakeLineTraffic(shape);
  // Each frame goes to the line whole once its last byte would have left the wire: a
  // stall of this program must not put a silence inside a frame.
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < traffic.frames.size(); ++i) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(traffic.frameEndUs[i]));
    if (!pty.Write(traffic.frames[i])) return 1;
  }
  std::printf("fed_frames=%zu\nfed_seconds=%.1f\n", traffic.frames.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));  // the listener ends first
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "cut" && argc == 3) return Cut(std::strtoul(argv[2], nullptr, 10));
  if (mode == "feed" && argc == 5) return Feed(std::atoi(argv[2]), std::atof(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: tq70_bench_listen cut FRAMES | feed RATE SECONDS GO_FILE\n");
  return 2;
}
