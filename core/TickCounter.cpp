#include "core/TickCounter.h"

#include <ctime>

namespace tq70 {

std::uint32_t SteadyTickCounter::GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);  // wraps around every 49.7 days, as intended
}

}  // namespace tq70
