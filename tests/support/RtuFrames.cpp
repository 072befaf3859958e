/*
 * Builds and checks Modbus RTU frames apart from the simulator: a bitwise CRC-16 with initial
 * value 0xFFFF and reflected polynomial 0xA001, request builders that append it, and a parser for
 * 03 replies that insists on exact length, CRC, station, function and byte count.
 */
#include "tests/support/RtuFrames.h"

namespace tq70::sim::test {

// Covers only the first count bytes; count must not exceed the size.
std::uint16_t Crc16(const Bytes& bytes, std::size_t count) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

Bytes WithCrc(Bytes bytes) {
  const std::uint16_t crc = Crc16(bytes, bytes.size());
  bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
  return bytes;
}

Bytes WithCrc(std::initializer_list<std::uint8_t> bytes) { return WithCrc(Bytes(bytes)); }

bool CrcHolds(const Bytes& frame) {
  // A frame needs at least one byte before its two CRC bytes.
  if (frame.size() < 3) return false;
  const std::uint16_t crc = Crc16(frame, frame.size() - 2);
  return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

namespace {
std::uint8_t Hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t Lo(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
}  // namespace

Bytes ReadRequest(std::uint8_t station, std::uint16_t first, std::uint16_t count) {
  return WithCrc({station, 0x03, Hi(first), Lo(first), Hi(count), Lo(count)});
}

Bytes WriteRequest(std::uint8_t station, std::uint16_t reg, std::uint16_t value) {
  return WithCrc({station, 0x06, Hi(reg), Lo(reg), Hi(value), Lo(value)});
}

std::optional<std::vector<std::uint16_t>> Registers(const Bytes& reply, std::uint8_t station,
                                                    std::size_t count) {
  // Example: count 2 needs 9 bytes: station, 03, byte count 4, four data bytes and the CRC; values
  // are read high byte first.
  if (reply.size() != 5 + 2 * count || !CrcHolds(reply) || reply[0] != station || reply[1] != 0x03 ||
      reply[2] != 2 * count)
    return std::nullopt;
  std::vector<std::uint16_t> values;
  for (std::size_t i = 0; i < count; ++i)
    values.push_back(static_cast<std::uint16_t>(reply[3 + 2 * i] << 8 | reply[4 + 2 * i]));
  return values;
}

}  // namespace tq70::sim::test
