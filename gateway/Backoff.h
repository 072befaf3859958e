#pragma once
// Retrying something that failed: the first retry after `firstMs`, each next one after
// twice the wait before, never more than `maxMs`; a success starts over.
#include <algorithm>
#include <cstdint>

namespace tq70::gateway {

class Backoff {
 public:
  Backoff(int firstMs, int maxMs) : first_(firstMs), max_(maxMs), delay_(firstMs) {}
  // Failed at `nowMs`: the next try is due after the present wait.
  void Failed(std::int64_t nowMs) {
    due_ = nowMs + delay_;
    last_ = delay_;
    delay_ = std::min(delay_ * 2, max_);
  }
  void Succeeded() {
    delay_ = first_;
    due_ = 0;
  }
  bool Due(std::int64_t nowMs) const { return nowMs >= due_; }
  std::int64_t DueAt() const { return due_; }
  int LastWaitMs() const { return last_; }

 private:
  int first_, max_, delay_;
  int last_ = 0;
  std::int64_t due_ = 0;
};

}  // namespace tq70::gateway
