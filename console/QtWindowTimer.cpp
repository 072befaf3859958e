/*
 * Wraps a repeating QTimer whose every timeout raises the Tick event.
 */
#include "console/QtWindowTimer.h"

namespace tq70 {

QtWindowTimer::QtWindowTimer(int intervalMs) {
  timer_.setSingleShot(false);
  timer_.setInterval(intervalMs);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Tick.Raise(); });
}

}  // namespace tq70
