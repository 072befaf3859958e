// The simulated module's turn-around, for scripts/measure.sh: how long after a request has
// left the wire the first byte of its answer begins. On a pseudo-terminal the request
// arrives at once and the simulator hands out each answer byte when it would have
// arrived on a wire, so: turn-around = first answer byte in hand - request written -
// the request's wire time - one character (the first byte's own). It also paces the
// answer's bytes itself, each when it would have arrived, and a busy machine wakes it
// late: lateness = last byte in hand - first byte in hand - the rest of the answer's wire
// time. The reads go to stations 1..MODULES in turn, each as soon as the answer before
// it is whole and the frame gap has passed, as a poll of the bus sends them. Prints
// turnaround_ms and late_ms (medians) and turnaround_max_ms.
//
// Usage: tq70_bench_turnaround LINK RATE none|odd|even READS MODULES
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/TickCounter.h"
#include "module/Link.h"
#include "protocol/RegisterMap.h"
#include "serial/PosixSio.h"

using namespace tq70;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s LINK RATE none|odd|even READS MODULES\n", argv[0]);
    return 2;
  }
  const std::string parity = argv[3];
  SerialLine line;
  line.rate = std::stoi(argv[2]);
  line.parity = parity == "odd" ? Parity::Odd : parity == "even" ? Parity::Even : Parity::None;
  const int reads = std::stoi(argv[4]);
  const int modules = std::max(std::stoi(argv[5]), 1);
  PosixSio sio;
  sio.Map().SetOverride(1, argv[1]);
  SteadyTickCounter ticks;
  module::Link link(sio, ticks, module::SleepMs);  // opens and sets the port, nothing more
  if (link.Open(1, line) != 0) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  constexpr std::size_t kReplyBytes = 21;
  const double character = 1000.0 * line.BitsPerByte() / line.rate;
  std::vector<double> turnaround;
  std::vector<double> late;
  const auto gap = std::chrono::duration<double, std::milli>(module::FrameGapMs(line));
  std::optional<Clock::time_point> answered;
  for (int i = 0; i < reads; ++i) {
    const auto station = static_cast<std::uint8_t>(i % modules + 1);
    const ByteArray request = Module1::FrameOf(Module1::RequestOf(station, Module1::Req::AllTempsRead));
    if (answered) std::this_thread::sleep_until(*answered + std::chrono::duration_cast<Clock::duration>(gap));
    const auto sent = Clock::now();
    if (sio.sio_write(1, request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size())) return 1;
    std::optional<Clock::time_point> first;
    std::size_t got = 0;
    for (const auto give = sent + std::chrono::seconds(2); got < kReplyBytes && Clock::now() < give;) {
      std::uint8_t buffer[64];
      const int n = sio.sio_read(1, buffer, sizeof buffer);
      if (n > 0) {
        if (!first) first = Clock::now();
        got += static_cast<std::size_t>(n);
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
    if (!first || got < kReplyBytes) {
      std::fprintf(stderr, "read %d: no whole answer\n", i + 1);
      return 1;
    }
    answered = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(*first - sent).count();
    turnaround.push_back(ms - static_cast<double>(request.size()) * character - character);
    const double rest = std::chrono::duration<double, std::milli>(*answered - *first).count();
    late.push_back(std::max(rest - static_cast<double>(kReplyBytes - 1) * character, 0.0));
  }
  std::sort(turnaround.begin(), turnaround.end());
  std::sort(late.begin(), late.end());
  std::printf("turnaround_ms=%.1f\nturnaround_max_ms=%.1f\nlate_ms=%.1f\n", turnaround[turnaround.size() / 2],
              turnaround.back(), late[late.size() / 2]);
  return 0;
}
