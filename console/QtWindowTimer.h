#pragma once
// A window timer backed by a QTimer: periodic, Start() counts a full interval from now,
// Tick is raised on every timeout on the owning thread's event loop.
#include <QTimer>

#include "core/Timer.h"

namespace tq70 {

class QtWindowTimer final : public ITimer {
 public:
  explicit QtWindowTimer(int intervalMs = 0);
  QtWindowTimer(const QtWindowTimer&) = delete;
  QtWindowTimer& operator=(const QtWindowTimer&) = delete;

  void Start() override { timer_.start(); }
  void Stop() override { timer_.stop(); }
  bool IsRunning() const override { return timer_.isActive(); }
  void SetInterval(int ms) override { timer_.setInterval(ms); }
  int Interval() const override { return timer_.interval(); }

 private:
  QTimer timer_;
};

}  // namespace tq70
