/*
 * Collide ANDs every reply byte by byte over the length of the longest, with missing bytes
 * counting as FF. If the result happens to end in a valid CRC-16/MODBUS, its last byte is changed
 * so the check fails. No replies give an empty wire.
 */
#include "Collision.h"

#include <algorithm>
#include <span>

namespace tq70::sim {
namespace {

// CRC-16/MODBUS, only to make sure a collision never passes for a frame.
std::uint16_t Crc(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0xFFFF;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

}  // namespace

std::vector<std::uint8_t> Collide(const std::vector<std::vector<std::uint8_t>>& replies) {
  std::size_t length = 0;
  for (const auto& reply : replies) length = std::max(length, reply.size());
  std::vector<std::uint8_t> wire(length, 0xFF);
  for (const auto& reply : replies)
    for (std::size_t i = 0; i < reply.size(); ++i) wire[i] &= reply[i];
  // Frames shorter than four bytes are not checked.
  if (wire.size() >= 4) {
    const std::uint16_t crc = Crc(std::span(wire).first(wire.size() - 2));
    // The CRC goes low byte first. XOR with 0x5A changes the high byte, so the frame can no longer
    // match.
    if (wire[wire.size() - 2] == (crc & 0xFF) && wire[wire.size() - 1] == (crc >> 8)) wire.back() ^= 0x5A;
  }
  return wire;
}

}  // namespace tq70::sim
