#pragma once
// The character framing the library's mode word asks for. The word ORs data bits
// (0..3 for 5..8, bits 0-1), stop bits (4 for two, bit 2) and parity (0 none, 8 odd,
// 24 even, 40 mark, 56 space, bits 3-5).
#include <optional>

namespace tq70 {

enum class Parity { None, Odd, Even, Mark, Space };

struct LineFraming {
  int dataBits = 8;
  bool twoStopBits = false;
  Parity parity = Parity::None;
  bool operator==(const LineFraming&) const = default;
};

// Nothing for a parity code outside the five or for bits above bit 5.
std::optional<LineFraming> DecodeModeWord(int mode);

}  // namespace tq70
