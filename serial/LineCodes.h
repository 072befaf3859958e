#pragma once
// The serial library's numbering and codes, one name each: COM numbers, the mode word's
// parity, data-bit and stop-bit codes (OR-ed into one word) and the flow-control mask.
// The line as one value, and every conversion of it, is serial/SerialLine.h.
// The console's own line-setting choices (the port panel's rate list, the detector's
// rates) are here too, so every layer and the tests take them from one place.
#include <array>
#include <cstdint>

namespace tq70::line {

inline constexpr int kFirstComPort = 1;
#ifdef _WIN32
inline constexpr int kLastComPort = 256;  // the system numbers its own ports, up to COM256
#else
inline constexpr int kLastComPort = 100;
#endif

inline constexpr std::int16_t kParityNone = 0;
inline constexpr std::int16_t kParityOdd = 8;
inline constexpr std::int16_t kParityEven = 24;
inline constexpr std::int16_t kParityMark = 40;
inline constexpr std::int16_t kParitySpace = 56;
inline constexpr int kParityMask = 0x38;

inline constexpr std::int16_t kDataBits5 = 0;  // 5..8 bits as 0..3
inline constexpr std::int16_t kDataBits8 = 3;
inline constexpr int kDataBitsMask = 0x03;

inline constexpr std::int16_t kStopBits1 = 0;
inline constexpr std::int16_t kStopBits2 = 4;

inline constexpr int kFlowHardware = 0x03;
inline constexpr int kFlowXonOutput = 0x04;
inline constexpr int kFlowXoffInput = 0x08;
inline constexpr int kFlowSoftware = kFlowXonOutput | kFlowXoffInput;

// The port panel's rates, in list order; 43000 is listed but no port opens at it.
inline constexpr std::array<std::int32_t, 12> kPanelRates = {300,   600,   1200,  2400,  4800,  9600,
                                                              19200, 38400, 43000, 56000, 57600, 115200};
// The rates a detection walks on each port, in order.
inline constexpr std::array<std::int32_t, 11> kDetectRates = {300,   600,   1200,  2400,  4800, 9600,
                                                               19200, 38400, 56000, 57600, 115200};

}  // namespace tq70::line
