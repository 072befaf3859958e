#pragma once
// The code of the reply a request awaits (RequestCode): which fields the reply fills.
// The values are the console's own and stay as they are; the decode steps of each code
// stand beside the command that sends it (Commands.cpp).
#include <array>
#include <cstdint>

#include "protocol/RegisterMap.h"

namespace tq70::code {

inline constexpr std::int32_t kWrite = 0;       // writes and restart: the reply is only logged
inline constexpr std::int32_t kDetecting = -1;  // a detector holds the port: nothing is taken

// Per channel, channel 1 first.
inline constexpr std::array<std::int32_t, Module1::kChannelCount> kTempRead = {2, 3, 4, 5, 11, 12, 13, 14};
inline constexpr std::int32_t TypeRead(int channel) { return 19 + channel; }    // 20..27
inline constexpr std::int32_t OffsetRead(int channel) { return 30 + channel; }  // 31..38

inline constexpr std::int32_t kAllTemps = 6;
inline constexpr std::int32_t kModuleTemp = 8;
inline constexpr std::int32_t kStationAddr = 9;
inline constexpr std::int32_t kBaud = 10;
inline constexpr std::int32_t kId = 15;
inline constexpr std::int32_t kAllTypes = 28;
inline constexpr std::int32_t kAllOffsets = 39;
inline constexpr std::int32_t kStopBits = 50;
inline constexpr std::int32_t kParity = 51;
// The reads of registers no button reads, in the register map's order (Commands.cpp).
inline constexpr std::int32_t kFirstRegisterRead = 1000;

}  // namespace tq70::code
