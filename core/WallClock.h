#pragma once
// The wall clock, in milliseconds since the epoch: what stamps readings takes it as a
// function, so that tests can hand in a manual clock.
#include <cstdint>
#include <functional>

namespace tq70 {

using WallClock = std::function<std::int64_t()>;

// The system's clock.
std::int64_t SystemWallMs();

}  // namespace tq70
