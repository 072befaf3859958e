#pragma once
// Modbus RTU frames written by hand for the simulator tests, with a CRC of their own:
// the point is to check the simulator against code that shares nothing with it.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace tq70::sim::test {

using Bytes = std::vector<std::uint8_t>;

std::uint16_t Crc16(const Bytes& bytes, std::size_t count);
// The bytes followed by their CRC, low byte first.
Bytes WithCrc(std::initializer_list<std::uint8_t> bytes);
Bytes WithCrc(Bytes bytes);
bool CrcHolds(const Bytes& frame);

Bytes ReadRequest(std::uint8_t station, std::uint16_t first, std::uint16_t count);
Bytes WriteRequest(std::uint8_t station, std::uint16_t reg, std::uint16_t value);

// The registers of a sound 03 reply from `station` (count as asked), or nothing.
std::optional<std::vector<std::uint16_t>> Registers(const Bytes& reply, std::uint8_t station,
                                                    std::size_t count);

}  // namespace tq70::sim::test
