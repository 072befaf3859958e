/*
 * Builders for the Modbus RTU frames that the listening tests feed to the cutter, the pairer and
 * the capture file, each closed with WithCrc from the tests' support code. ReadReply, BlockWrite,
 * BlockWriteReply and Exception lay out the bytes for their function code. Spoiled and Joined work
 * on finished frames, either damaging one byte or running several frames together as one stream.
 */
#pragma once
// Frames for the listening tests, built with the tests' own CRC (tests/support/RtuFrames),
// and a feed that hands the cutter a byte stream in the chunks a reader would see.
#include <cstdint>
#include <vector>

#include "module/listen/FrameCutter.h"
#include "tests/support/RtuFrames.h"

namespace tq70::listen::test {

using sim::test::Bytes;
using sim::test::WithCrc;

inline Bytes ReadReply(std::uint8_t station, const std::vector<std::uint16_t>& words) {
  // The byte count is two per word, so eight words give a count of 16 and 19 bytes before the CRC.
  // Each word goes high byte first.
  Bytes b{station, 0x03, static_cast<std::uint8_t>(2 * words.size())};
  for (const std::uint16_t w : words) {
    b.push_back(static_cast<std::uint8_t>(w >> 8));
    b.push_back(static_cast<std::uint8_t>(w));
  }
  return WithCrc(b);
}

inline Bytes BlockWrite(std::uint8_t station, std::uint16_t first, const std::vector<std::uint16_t>& words) {
  // Function 0x10: the first register and the word count, each high byte first (the count's high
  // byte is fixed at 0), then the byte count.
  Bytes b{station, 0x10, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first), 0,
          static_cast<std::uint8_t>(words.size()), static_cast<std::uint8_t>(2 * words.size())};
  for (const std::uint16_t w : words) {
    b.push_back(static_cast<std::uint8_t>(w >> 8));
    b.push_back(static_cast<std::uint8_t>(w));
  }
  return WithCrc(b);
}

inline Bytes BlockWriteReply(std::uint8_t station, std::uint16_t first, std::uint16_t count) {
  return WithCrc({station, 0x10, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first), 0,
                  static_cast<std::uint8_t>(count)});
}

inline Bytes Exception(std::uint8_t station, std::uint8_t function, std::uint8_t code) {
  // Setting bit 7 marks the exception, so function 0x03 becomes 0x83.
  return WithCrc({station, static_cast<std::uint8_t>(function | 0x80), code});
}

inline Bytes Spoiled(Bytes frame, std::size_t at) {
  // Flips bit 4 of one byte and leaves the CRC as it was, so the frame fails its check. A byte
  // count of 16 becomes 0.
  frame[at] ^= 0x10;
  return frame;
}

inline Bytes Joined(const std::vector<Bytes>& frames) {
  Bytes all;
  for (const Bytes& f : frames) all.insert(all.end(), f.begin(), f.end());
  return all;
}

}  // namespace tq70::listen::test
