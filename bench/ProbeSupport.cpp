/*
 * Backs the probes' shared figures. MsSinceExec subtracts the stamp in the environment from
 * CLOCK_MONOTONIC. FirstPaint hangs an application-wide filter on before the window is shown, and
 * Wait then runs a local loop that the filter ends once the window has painted. IdleCpuPercent
 * runs a timed loop and divides process CPU time by wall time. PeakResidentKiB scans
 * /proc/self/status, and Report prints each figure at once.
 */
#include "bench/ProbeSupport.h"

#include <time.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tq70::bench {
namespace {

double Seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

double MsSinceExec() {
  const char* stamp = std::getenv(kExecStampVariable);
  if (stamp == nullptr) return -1.0;
  char* end = nullptr;
  const long long ns = std::strtoll(stamp, &end, 10);
  // Anything but a whole decimal number, such as "12x" or an empty value, gives -1 rather than a
  // bogus span.
  if (end == stamp || *end != '\0') return -1.0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // A stamp of 5000000000 with now at 5250000000 ns gives 250 ms.
  const long long nowNs = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
  return static_cast<double>(nowNs - ns) / 1e6;
}

// Sees every event of the application; notes a paint of the watched window or a child,
// and ends the wait only after that repaint has run to its end.
class FirstPaint::Filter final : public QObject {
 public:
  explicit Filter(QWidget& window) : window_(window) {}
  bool painted = false;
  QEventLoop* loop = nullptr;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!painted && event->type() == QEvent::Paint && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (w == &window_ || window_.isAncestorOf(w)) {
        painted = true;
        // The quit is queued, so it runs only after this paint and the repaint that sent it have
        // returned.
        if (loop != nullptr) QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
      }
    }
    // No event is swallowed, so the window paints as it would without the filter.
    return false;
  }

 private:
  QWidget& window_;
};

// A filter on qApp also sees child widgets' paints and paints sent inside show().
FirstPaint::FirstPaint(QWidget& window) : filter_(new Filter(window)) { qApp->installEventFilter(filter_); }

FirstPaint::~FirstPaint() {
  // Removed before the delete, so qApp never calls a freed filter.
  qApp->removeEventFilter(filter_);
  delete filter_;
}

bool FirstPaint::Wait(int timeoutMs) {
  QEventLoop loop;
  filter_->loop = &loop;
  // A paint inside show() has already returned: a pass of the loop finishes its flush.
  if (filter_->painted) QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  // Cleared so a later paint does not quit a loop that no longer exists.
  filter_->loop = nullptr;
  return filter_->painted;
}

double IdleCpuPercent(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000.0), &loop, &QEventLoop::quit);
  // Both clocks are read after the timer is set, so both spans cover only loop.exec().
  const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  const double wall0 = Seconds(CLOCK_MONOTONIC);
  loop.exec();
  const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  const double wall = Seconds(CLOCK_MONOTONIC) - wall0;
  // 0.05 s of CPU over 5 s of wall time gives 1 percent; zero wall time gives -1.
  return wall > 0 ? 100.0 * cpu / wall : -1.0;
}

long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kib = -1;
      status >> kib;
      return kib;
    }
    // Skips the rest of the line, so the next token read is the next key.
    status.ignore(1 << 16, '\n');
  }
  return -1;
}

void Report(const std::string& key, double value) {
  std::printf("%s=%.3f\n", key.c_str(), value);
  std::fflush(stdout);
}

}  // namespace tq70::bench
