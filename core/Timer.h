#pragma once
// A window timer as the core sees it: an interval in milliseconds, a running flag and a
// tick event. Start() always counts a full interval from now. The console wraps a
// QTimer in it; tests drive a manual one.
#include "core/Event.h"

namespace tq70 {

class ITimer {
 public:
  virtual ~ITimer() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool IsRunning() const = 0;
  virtual void SetInterval(int ms) = 0;
  virtual int Interval() const = 0;

  Event<> Tick;
};

}  // namespace tq70
