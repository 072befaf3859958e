#pragma once
// Carries out one Modbus request on the simulated module: decodes the request data of
// functions 03, 06 and 16 and checks it in the standard order (function, quantity,
// address, value), so that the caller only has to frame the reply or the exception.
#include <cstdint>
#include <span>
#include <vector>

#include "SimModule.h"

namespace tq70::sim {

inline constexpr std::uint8_t kReadHoldingRegisters = 0x03;
inline constexpr std::uint8_t kWriteSingleRegister = 0x06;
inline constexpr std::uint8_t kWriteMultipleRegisters = 0x10;
inline constexpr std::uint16_t kMaxReadCount = 125;   // registers in one 03 reply
inline constexpr std::uint16_t kMaxWriteCount = 123;  // registers in one 16 request

struct Outcome {
  ModbusException exception = ModbusException::None;
  std::uint16_t first = 0;            // first register of the request
  std::vector<std::uint16_t> values;  // function 03: the registers read
};

// `adu`: station, function, request data, CRC (already checked by the caller).
Outcome Serve(SimModule& module, std::span<const std::uint8_t> adu, double seconds);

}  // namespace tq70::sim
