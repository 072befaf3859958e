#pragma once
// Manual time for tests: a tick counter and window timers that fire only when the test
// advances the clock. Timers fire in order of their due time (ties in creation order),
// one millisecond step at a time, so handlers that stop/restart timers behave as they
// would on a real event loop.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/TickCounter.h"
#include "core/Timer.h"

namespace tq70::test {

class FakeClock;

class ManualTimer final : public ITimer {
 public:
  explicit ManualTimer(FakeClock& clock);
  ~ManualTimer() override;
  ManualTimer(const ManualTimer&) = delete;
  ManualTimer& operator=(const ManualTimer&) = delete;
  void Start() override;
  void Stop() override { running_ = false; }
  bool IsRunning() const override { return running_; }
  void SetInterval(int ms) override { interval_ = ms; }
  int Interval() const override { return interval_; }
  std::uint64_t DueAt() const { return due_; }
  int Fired() const { return fired_; }

 private:
  friend class FakeClock;
  FakeClock& clock_;
  bool running_ = false;
  int interval_ = 0;
  std::uint64_t due_ = 0;
  int fired_ = 0;
};

class FakeClock final : public ITickCounter {
 public:
  explicit FakeClock(std::uint32_t startTick = 1000) : now_(startTick) {}
  std::uint32_t GetTickCount() override { return static_cast<std::uint32_t>(now_); }
  std::uint64_t Now() const { return now_; }

  // A timer driven by this clock; the clock keeps it alive.
  ManualTimer& NewTimer(int intervalMs = 0) {
    owned_.push_back(std::make_unique<ManualTimer>(*this));
    owned_.back()->SetInterval(intervalMs);
    return *owned_.back();
  }
  // A timer driven by this clock, owned by the caller (it must not outlive the clock).
  std::unique_ptr<ITimer> MakeTimer() { return std::make_unique<ManualTimer>(*this); }

  // Advances time by ms, firing every timer that falls due on the way.
  // Time jumps from one due timer to the next: nothing else reads the clock in between.
  void Advance(std::uint64_t ms) {
    const std::uint64_t end = now_ + ms;
    while (now_ < end) {
      std::uint64_t next = end;
      for (const ManualTimer* t : timers_) {
        if (t->running_ && t->due_ > now_ && t->due_ < next) next = t->due_;
      }
      now_ = next;
      FireDue();
    }
  }

  // Sets the 32-bit tick value (to test wrap-around) without firing timers.
  void JumpTo(std::uint32_t tick) { now_ = (now_ & ~0xFFFFFFFFull) | tick; }

 private:
  friend class ManualTimer;
  void FireDue() {
    for (bool again = true; again;) {
      again = false;
      for (ManualTimer* t : timers_) {
        if (t->running_ && t->due_ <= now_) {
          t->due_ = now_ + static_cast<std::uint64_t>(t->interval_ > 0 ? t->interval_ : 1);
          ++t->fired_;
          t->Tick.Raise();
          again = true;
          break;  // timers may have been restarted: rescan from the first
        }
      }
    }
  }

  std::uint64_t now_;
  std::vector<ManualTimer*> timers_;  // every live timer, in creation order
  std::vector<std::unique_ptr<ManualTimer>> owned_;
};

inline ManualTimer::ManualTimer(FakeClock& clock) : clock_(clock) { clock_.timers_.push_back(this); }
inline ManualTimer::~ManualTimer() { std::erase(clock_.timers_, this); }

inline void ManualTimer::Start() {
  running_ = true;
  due_ = clock_.Now() + static_cast<std::uint64_t>(interval_ > 0 ? interval_ : 1);
}

// Moves the manual clock along with real time (replies cross a real line) until done()
// holds or `deadline` has passed; done() as it stands at the end.
inline bool FollowRealTime(FakeClock& clock, const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  using Steady = std::chrono::steady_clock;
  const auto until = Steady::now() + deadline;
  auto last = Steady::now();
  while (!done() && Steady::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - last).count();
    if (ms > 0) {
      clock.Advance(static_cast<std::uint64_t>(ms));
      last += std::chrono::milliseconds(ms);
    }
  }
  return done();
}

}  // namespace tq70::test
