/*
 * Listens read-only on one serial port. Open or Attach sets the port and, through Start, a fresh
 * cutter and pairer. Poll reads, cuts the bytes into frames, pairs them and counts each new event
 * in the station table; Finish ends what is held, and Close releases the port. While port_ is 0 no
 * port is held, and SetLine and Poll return false. The table outlives Start; only ClearTable
 * forgets it.
 */
#include "module/listen/Listener.h"

#include <array>
#include <cerrno>
#include <chrono>

#include "serial/Global.h"

namespace tq70::listen {
namespace {

constexpr int kReadChunk = 512;
// What one look at the port takes at most, so that a flooding line still lets the caller on.
constexpr std::size_t kMostPerPoll = 64 * 1024;

}  // namespace

ListenClocks SystemListenClocks() {
  using namespace std::chrono;
  return {[] { return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count(); },
          [] { return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count(); }};
}

Listener::Listener(ISioLibrary& sio, ListenClocks clocks, int latencyMs)
    : sio_(sio), clocks_(std::move(clocks)), latencyMs_(latencyMs), cutter_(CutterTimingFor(SerialLine{}, latencyMs)) {}

Listener::~Listener() { Close(); }

void Listener::Start(int port, const SerialLine& line) {
  port_ = port;
  line_ = line;
  cutter_ = FrameCutter(CutterTimingFor(line, latencyMs_));
  pairer_ = Pairer();
  // The two readings taken together let WallUs map later monotonic stamps to wall time.
  monoAtStart_ = clocks_.monotonicUs();
  wallAtStart_ = clocks_.wallUs();
}

int Listener::Open(int port, const SerialLine& line) {
  Close();
  if (sio_.sio_open(port) != 0) {
    const int err = sio_.LastOpenError(port);
    return err != 0 ? err : EIO;
  }
  // Start comes before the settings so that port_ is set and Close can close the port if they are
  // refused.
  Start(port, line);
  const std::int32_t code = Global::BaudToCode(line.rate);
  // A negative code means there is no code for that rate.
  if (code < 0 || sio_.sio_ioctl(port, code, line.ModeWord()) != 0) {
    const int err = sio_.LastOpenError(port);
    Close();
    return err != 0 ? err : ENOTSUP;
  }
  // No flow control: a port that sent XOFF when its buffer filled would talk on the line.
  sio_.sio_flowctrl(port, 0);
  return 0;
}

void Listener::Attach(int port, const SerialLine& line) {
  Close();
  Start(port, line);
  attached_ = true;
}

bool Listener::SetLine(const SerialLine& line, std::vector<ListenEvent>& out) {
  if (port_ == 0) return false;
  std::vector<HeardFrame> frames;
  // Held frames are ended under the old timing and the waiting request is dropped before the
  // change, even if the port then refuses it.
  cutter_.Flush(frames);
  Take(frames, out);
  pairer_.Finish();  // an answer at the old settings reads as noise at the new
  const std::int32_t code = Global::BaudToCode(line.rate);
  if (code < 0 || sio_.sio_ioctl(port_, code, line.ModeWord()) != 0) return false;
  line_ = line;
  cutter_ = FrameCutter(CutterTimingFor(line, latencyMs_));
  return true;
}

bool Listener::Poll(std::vector<ListenEvent>& out) {
  if (port_ == 0) return false;
  std::array<std::uint8_t, kReadChunk> buffer{};
  ByteArray got;
  bool failed = false;
  // The cap is checked before each 512-byte read, so a poll takes less than one chunk past it.
  while (got.size() < kMostPerPoll) {
    const int n = sio_.sio_read(port_, buffer.data(), static_cast<int>(buffer.size()));
    // Bytes read before a failure are still cut and counted.
    if (n < 0) failed = true;
    if (n <= 0) break;
    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
  }
  const std::int64_t now = clocks_.monotonicUs();
  bytesRead_ += got.size();
  std::vector<HeardFrame> frames;
  if (got.empty()) {
    // With no new bytes the cutter can still end a held frame on the silence up to now.
    cutter_.Idle(now, frames);
  } else {
    cutter_.Feed(got, now, frames);
  }
  Take(frames, out);
  // A request times out only once nothing held could still be its reply.
  if (cutter_.Held() == 0) {
    const std::size_t first = out.size();
    pairer_.Tick(now, out);
    Count(out, first);
  }
  return !failed;
}

void Listener::Take(std::vector<HeardFrame>& frames, std::vector<ListenEvent>& out) {
  const std::size_t first = out.size();
  for (const HeardFrame& f : frames) pairer_.Take(f, out);
  Count(out, first);
}

void Listener::Count(const std::vector<ListenEvent>& out, std::size_t first) {
  for (std::size_t i = first; i < out.size(); ++i) {
    if (const auto* frame = std::get_if<RoledFrame>(&out[i])) table_.AddFrame(*frame);
    if (const auto* exchange = std::get_if<Exchange>(&out[i])) table_.AddExchange(*exchange);
  }
}

bool Listener::Finish(std::vector<ListenEvent>& out) {
  std::vector<HeardFrame> frames;
  cutter_.Flush(frames);
  Take(frames, out);
  const std::size_t first = out.size();
  pairer_.Tick(clocks_.monotonicUs(), out);
  Count(out, first);
  return pairer_.Finish();
}

void Listener::Close() {
  if (port_ == 0) return;
  if (!attached_) sio_.sio_close(port_);
  port_ = 0;
  attached_ = false;
}

}  // namespace tq70::listen
