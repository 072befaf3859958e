#pragma once
// CRC-16/MODBUS one bit at a time, the way the protocol defines it: the reference the
// fuzz targets hold the table-driven codec to.
#include <cstddef>
#include <cstdint>

namespace tq70::fuzz {

inline std::uint16_t BitwiseCrc(const std::uint8_t* p, std::size_t n) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1U) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001U) : static_cast<std::uint16_t>(crc >> 1);
  }
  return crc;
}

}  // namespace tq70::fuzz
