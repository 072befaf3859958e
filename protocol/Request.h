#pragma once
// One request to the module as a value: the station, the function, the first register and
// the count read or the words written. FrameOf alone turns it into the bytes on the wire.
#include <cstdint>
#include <vector>

#include "core/ByteArray.h"

namespace tq70::Module1 {

struct Request {
  std::uint8_t station = 0;   // 0 reaches the single module on a line, whatever its address
  std::uint8_t function = 0;  // 03 read, 06 write one register, 10 write several
  std::uint16_t first = 0;    // the first register
  std::uint16_t count = 0;    // registers read (03); a write's count is its words'
  std::vector<std::uint16_t> words;  // the values written (one for 06); none for a read
  bool operator==(const Request&) const = default;
};

// The frame: station, function, first register, then the count (03), the value (06) or
// the count, the byte count and the values (10), each 16-bit number high byte first;
// then the CRC, low byte first. Throws std::invalid_argument for a request no Modbus
// rule of ours makes (a function other than 03/06/10, a write without its words, a read
// with words, more than 123 words).
ByteArray FrameOf(const Request& request);

}  // namespace tq70::Module1
