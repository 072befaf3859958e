#pragma once
// What the line carries when several modules send their replies at once (a request to
// station 0 on a bus): the drivers fight bit by bit, so the bytes are garbled. Here each
// byte is the AND of the bytes on the wire, a missing byte counting as the idle FF, and the
// result is made never to pass its CRC, so that no master takes it for a reply.
#include <cstdint>
#include <vector>

namespace tq70::sim {

std::vector<std::uint8_t> Collide(const std::vector<std::vector<std::uint8_t>>& replies);

}  // namespace tq70::sim
