/*
 * Reads the system clock as milliseconds since its epoch, dropping any sub-millisecond part.
 */
#include "core/WallClock.h"

#include <chrono>

namespace tq70 {

std::int64_t SystemWallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tq70
