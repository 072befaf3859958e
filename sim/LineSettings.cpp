/*
 * Converts the module's register codes into line parameters, character times and text. All of them
 * go through RateOfBaudCode, so baud codes 0, 1 and 12 or above give rate 0, and Describe then
 * shows "0".
 */
#include "LineSettings.h"

namespace tq70::sim {

bool IsSupportedBaudCode(std::uint16_t code) { return RateOfBaudCode(code) != 0; }

unsigned RateOfBaudCode(std::uint16_t code) { return code < kBaudRates.size() ? kBaudRates[code] : 0; }

LineParams ToLineParams(const ModuleLine& line) {
  static constexpr std::array<char, kParityCodes> parity{'N', 'O', 'E'};
  LineParams params;
  params.rate = RateOfBaudCode(line.baudCode);
  params.parity = line.parityCode < kParityCodes ? parity[line.parityCode] : '?';
  // Any stop code other than 0 gives 2, both for 1.5 and for codes out of range.
  params.stopBits = line.stopCode == 0 ? 1 : 2;
  return params;
}

double CharacterSeconds(const ModuleLine& line) {
  const unsigned rate = RateOfBaudCode(line.baudCode);
  if (rate == 0) return 0.0;
  static constexpr std::array<double, kStopCodes> stopBits{1.0, 1.5, 2.0};
  // For 9600 8N1 that is 1+8+0+1 = 10 bits, so 10/9600 ≈ 1.04 ms; even parity with 1.5 stop bits
  // gives 11.5 bits.
  const double bits = 1.0 + 8.0 + (line.parityCode == 0 ? 0.0 : 1.0) +
                      (line.stopCode < kStopCodes ? stopBits[line.stopCode] : 1.0);
  return bits / rate;
}

std::string Describe(const LineParams& line) {
  return std::to_string(line.rate) + " 8" + line.parity + std::to_string(line.stopBits);
}

std::string Describe(const ModuleLine& line) {
  static constexpr std::array<const char*, kStopCodes> stop{"1", "1.5", "2"};
  std::string text = std::to_string(RateOfBaudCode(line.baudCode)) + " 8" + ToLineParams(line).parity;
  return text + (line.stopCode < kStopCodes ? stop[line.stopCode] : "?");
}

}  // namespace tq70::sim
