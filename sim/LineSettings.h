#pragma once
// The module's own line settings as its registers code them (baud, parity and stop-bit
// codes) and the settings a serial line actually carries (rate, parity, stop bits), with
// the rule that decides whether the two can understand each other.
#include <array>
#include <cstdint>
#include <string>

namespace tq70::sim {

// Baud code -> bits per second; 0 marks the codes the module does not support.
inline constexpr std::array<unsigned, 12> kBaudRates{0,     0,     1200,  2400,  4800,  9600,
                                                     19200, 38400, 43000, 56000, 57600, 115200};
inline constexpr std::uint16_t kParityCodes = 3;  // 0 none, 1 odd, 2 even
inline constexpr std::uint16_t kStopCodes = 3;    // 0 "1.0", 1 "1.5", 2 "2.0"

bool IsSupportedBaudCode(std::uint16_t code);
unsigned RateOfBaudCode(std::uint16_t code);  // 0 when unsupported or out of the list

// The module's settings, as stored in its registers 0x001F, 0x0023 and 0x0022.
struct ModuleLine {
  std::uint16_t baudCode = 5;
  std::uint16_t parityCode = 0;
  std::uint16_t stopCode = 0;
  bool operator==(const ModuleLine&) const = default;
};

// What a serial line is set to. 1.5 stop bits do not exist on a PC port and count as 2.
struct LineParams {
  unsigned rate = 9600;
  char parity = 'N';  // 'N', 'O' or 'E'; a line may also show 'M' or 'S' (stick parity)
  int stopBits = 1;   // 1 or 2
  bool operator==(const LineParams&) const = default;
};

// The PC-side settings that match the module's own ("1.5" stop bits is served by 2).
LineParams ToLineParams(const ModuleLine& line);

// Seconds one character takes on the wire: start bit, 8 data bits, parity, stop bits
// (1.5 stop bits count as 1.5 here, since this is the module's own sending).
double CharacterSeconds(const ModuleLine& line);

// "9600 8N1" style text, for logs and messages.
std::string Describe(const LineParams& line);
std::string Describe(const ModuleLine& line);

}  // namespace tq70::sim
