#pragma once
// The module's settings as every JSON file and output of ours spells them (profiles,
// records, tq70ctl --json): the rate in bits per second, the parity key, stop bits as a
// number, degrees; null for a code or value without one.
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>

#include "module/Module.h"
#include "module/ModuleSettings.h"
#include "protocol/Codings.h"

namespace tq70::module {

inline nlohmann::ordered_json BaudJson(std::uint16_t code) {
  const int rate = Module1::ModuleBaudRate(code);
  return rate != 0 ? nlohmann::ordered_json(rate) : nlohmann::ordered_json();
}

inline nlohmann::ordered_json ParityJson(std::uint16_t code) {
  return code < std::size(kParityKeys) ? nlohmann::ordered_json(kParityKeys[code]) : nlohmann::ordered_json();
}

inline nlohmann::ordered_json StopJson(std::uint16_t code) {
  if (code == 1) return 1.5;
  return code == 0 ? nlohmann::ordered_json(1) : code == 2 ? nlohmann::ordered_json(2) : nlohmann::ordered_json();
}

inline nlohmann::ordered_json DegreesJson(std::int16_t tenths, bool faultMarker) {
  const auto degrees = Degrees(tenths, faultMarker);
  return degrees ? nlohmann::ordered_json(*degrees) : nlohmann::ordered_json();
}

}  // namespace tq70::module
