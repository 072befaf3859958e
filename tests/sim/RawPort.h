#pragma once
// The console's side of the simulator's pseudo-terminal, driven by hand: raw mode at a
// chosen rate, parity and stop bits, one frame out and whatever comes back.
#include <termios.h>

#include <chrono>
#include <string>

#include "tests/support/RtuFrames.h"

namespace tq70::sim::test {

using namespace std::chrono_literals;

struct PortSettings {
  speed_t speed = B9600;
  char parity = 'N';  // 'N', 'O', 'E'
  int stopBits = 1;
};

// Long enough for any answer on a slow machine; a request that waits this long unanswered
// was not answered.
inline constexpr std::chrono::milliseconds kAnswerWait = 3s;
inline constexpr std::chrono::milliseconds kNoAnswerWait = 800ms;

class RawPort {
 public:
  explicit RawPort(const std::string& path, const PortSettings& settings = {});
  ~RawPort();
  RawPort(const RawPort&) = delete;
  RawPort& operator=(const RawPort&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Sets the line as a serial library does: parity enables PARENB and input checking.
  void Set(const PortSettings& settings);
  // Writes `frame` and collects the reply: the bytes that come within `wait`, up to a
  // 200 ms silence after the first. Empty when nothing came.
  Bytes Exchange(const Bytes& frame, std::chrono::milliseconds wait = kAnswerWait);
  // When the write of the last exchange was done and when its last reply byte came.
  std::chrono::steady_clock::time_point Sent() const { return sent_; }
  std::chrono::steady_clock::time_point LastByte() const { return lastByte_; }

 private:
  int fd_ = -1;
  std::chrono::steady_clock::time_point sent_;
  std::chrono::steady_clock::time_point lastByte_;
};

}  // namespace tq70::sim::test
