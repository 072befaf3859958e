#pragma once
// What the console probe and the plain Qt probe share, so that both are measured the same
// way: time since the launcher exec'd them, the first paint of a window, CPU time over an
// idle stretch of the event loop, and the peak resident set. Each figure is printed as one
// "key=value" line on standard output for scripts/measure.sh to collect.
#include <string>

class QWidget;

namespace tq70::bench {

// Set by tq70_bench_exec to CLOCK_MONOTONIC in nanoseconds just before it exec's the probe.
inline constexpr const char* kExecStampVariable = "TQ70_EXEC_NS";

// Milliseconds from the exec to now (CLOCK_MONOTONIC); negative when the probe was not
// started through tq70_bench_exec.
double MsSinceExec();

// Watches a window from before it is shown (a platform may paint inside show()) until
// its first paint has been handled.
class FirstPaint {
 public:
  explicit FirstPaint(QWidget& window);
  ~FirstPaint();
  FirstPaint(const FirstPaint&) = delete;
  FirstPaint& operator=(const FirstPaint&) = delete;

  // Runs the event loop until some widget of the window has had a paint event and the
  // repaint that sent it has returned (the backing store is flushed by then). False when
  // `timeoutMs` pass first.
  bool Wait(int timeoutMs = 10000);

 private:
  class Filter;
  Filter* filter_;
};

// Runs the event loop for `seconds` and returns the process CPU time (all threads) spent
// meanwhile as a percentage of one core.
double IdleCpuPercent(double seconds);

// VmHWM from /proc/self/status in KiB, or -1.
long PeakResidentKiB();

// "key=value" on standard output, flushed at once.
void Report(const std::string& key, double value);

}  // namespace tq70::bench
