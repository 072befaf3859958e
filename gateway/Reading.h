#pragma once
// One module's part of one poll, as the gateway publishes it: when it was taken, which
// station, and what the module said (nothing at all when it did not answer).
#include <cstdint>
#include <optional>

#include "module/TemperatureCsv.h"

namespace tq70::gateway {

struct Reading {
  std::int64_t wallMs = 0;  // when the poll was taken, milliseconds since the epoch
  std::uint8_t station = 0;
  std::optional<module::TemperatureRow> temps;  // nothing: the module did not answer
  std::optional<std::int16_t> moduleTemp;       // tenths; FaultValue for a fault
  std::optional<std::uint16_t> id;
};

}  // namespace tq70::gateway
