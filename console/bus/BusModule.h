#pragma once
// One module found on the bus, as the bus window lists it: its station, what it said
// of itself and its latest temperatures, and how its polls went.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/trend/TrendHistory.h"

namespace tq70::bus {

using Types = std::array<std::uint16_t, trend::kChannels>;

struct BusModule {
  int station = 0;
  std::optional<std::uint16_t> id;
  std::optional<Types> types;
  std::optional<trend::Temps> temps;
  int polls = 0;
  int missed = 0;
  bool lastMissed = false;  // the latest poll went unanswered
};

// "KKKKJJJJ": the eight types by their letters ("?" for a code outside the list); empty
// when they were not read.
std::string TypesShort(const std::optional<Types>& types);

}  // namespace tq70::bus
