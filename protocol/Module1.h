#pragma once
// Frame codec: request text (a "HexCommand" such as "01 03 00 28 00 01") to bytes,
// CRC-16/MODBUS, reply check and hex dumps. Pure functions, no state.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/ByteArray.h"

namespace tq70::Module1 {

// Raised by GetByteArrForHexString / MakeFrame for text that is not a well-formed
// HexCommand; no frame is ever built from such text.
class HexTextError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Blanks (only) trimmed at both ends, split at every Delimiter (empty pieces are an
// error), each piece one or more hex digits of either case with a value 0..0xFF.
// Throws HexTextError naming the bad piece and its position (1-based).
ByteArray GetByteArrForHexString(std::string_view inHexString, std::string_view Delimiter);

// CRC-16/MODBUS over Data[0 .. Nums-1]; low byte to crcL, high byte to crcH.
// Nums <= 0 covers nothing (both 0xFF). Nums is clamped to the array's size.
void GetCRC(const ByteArray& Data, std::int16_t Nums, std::uint8_t& crcL, std::uint8_t& crcH);
// Same over a raw span (the form the benchmark and the frame builder use).
std::uint16_t Crc16(const std::uint8_t* data, std::size_t n);

// True when the last two of the Nums bytes are the CRC (low, high) of the ones before.
// Fewer than three bytes are never valid; Nums is clamped to the array's size.
bool CheckCRC(const ByteArray& Data, std::int16_t Nums);

// "01 03 00 28 FD": two upper-case digits per byte, single blanks; "" for no bytes.
std::string GetHEXString(const ByteArray& bData);

// The bytes of the HexCommand followed by CRC low and high; HexTextError for bad text.
ByteArray MakeFrame(std::string_view HexCommand);
// Appends the CRC of the bytes, low byte first: the one place a frame gets its CRC
// (MakeFrame for a HexCommand, FrameOf for a typed request).
void AppendCrc(ByteArray& frame);

}  // namespace tq70::Module1
