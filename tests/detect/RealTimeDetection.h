#pragma once
// A detection on a real serial library with the manual clock moved along with real
// time, so the port object's polls and the detector's steps run at their real
// intervals. The window's own listeners are connected first, as at its creation.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "detect/cAutoComm.h"
#include "protocol/Module1.h"
#include "serial/cComm.h"
#include "tests/support/FakeClock.h"

namespace tq70::test {

class RealTimeDetection {
 public:
  explicit RealTimeDetection(ISioLibrary& sio) : comm_(sio, clock_) { comm_.InitObject(pollTimer_); }

  // Runs one detection with the detector's probe; false when it has not ended by the deadline.
  bool Run(std::chrono::milliseconds deadline) {
    auto detector = std::make_shared<cAutoComm>([] {});
    bool done = false;
    ScopedConnection recv = detector->RecvData.Connect([&](ByteArray& outData, bool&) {
      replies.push_back(outData);
      foundPort = detector->ComPort();
      foundRate = detector->Baudrate();
    });
    ScopedConnection end = detector->EndDetect.Connect([&](std::int32_t port, std::int32_t rate, bool ok) {
      if (ok) answered.push_back(std::to_string(port) + "@" + std::to_string(rate));
    });
    ScopedConnection all = detector->AllOK.Connect([&] {
      done = true;
      detector.reset();
    });
    detector->InitComm(comm_, timer1_, Module1::MakeFrame("00 03 00 00 00 05"));
    detector->StartAutoDetect();
    return FollowRealTime(clock_, [&] { return done; }, deadline);
  }

  const cComm& Comm() const { return comm_; }

  std::vector<std::string> answered;  // "port@rate" of every attempt that was answered
  std::vector<ByteArray> replies;
  int foundPort = 0;
  int foundRate = 0;

 private:
  FakeClock clock_;
  ManualTimer& timer1_ = clock_.NewTimer(300);
  ManualTimer& pollTimer_ = clock_.NewTimer();
  cComm comm_;
  ScopedConnection windowTick_ = timer1_.Tick.Connect([this] { timer1_.Stop(); });
  ScopedConnection windowOnComm_ = comm_.OnComm.Connect([] {});
};

}  // namespace tq70::test
