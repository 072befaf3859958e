/*
 * Turns a module's sensor type codes into the types column text, one letter per channel, through
 * Module1's letter lookup.
 */
#include "console/bus/BusModule.h"

#include "protocol/Codings.h"

namespace tq70::bus {

std::string TypesShort(const std::optional<Types>& types) {
  if (!types) return {};
  std::string text;
  for (std::uint16_t code : *types) {
    const auto letter = Module1::SensorTypeLetter(code);
    text += letter ? *letter : '?';
  }
  return text;
}

}  // namespace tq70::bus
