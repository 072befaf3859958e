#pragma once
// The millisecond tick counter: a 32-bit count from an arbitrary start that wraps
// around; differences between two readings are taken unsigned.
#include <cstdint>

namespace tq70 {

class ITickCounter {
 public:
  virtual ~ITickCounter() = default;
  virtual std::uint32_t GetTickCount() = 0;
};

// Milliseconds of the monotonic clock, cut to 32 bits.
class SteadyTickCounter final : public ITickCounter {
 public:
  std::uint32_t GetTickCount() override;
};

inline std::uint32_t TicksSince(std::uint32_t now, std::uint32_t then) { return now - then; }

}  // namespace tq70
