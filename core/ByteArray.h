#pragma once
#include <cstdint>
#include <vector>

namespace tq70 {
// Frames and replies travel as zero-based arrays of bytes.
using ByteArray = std::vector<std::uint8_t>;
}  // namespace tq70
