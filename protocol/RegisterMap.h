#pragma once
// The module's register map as one table: every request the console sends, with its
// function, first register, register count and the exact tail text that follows the
// station prefix (some tails carry lower-case digits; the bytes are the same either way,
// and the monitor shows every frame in upper case).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Request.h"

namespace tq70::Module1 {

// The module's thermocouple channels, numbered 1..kChannelCount.
inline constexpr int kChannelCount = 8;

enum class Req {
  // per channel (1..8)
  TempRead,
  OffsetRead,
  OffsetWrite,  // tail, then "HH LL"
  TypeRead,
  TypeWrite,  // tail, then the two-digit code
  // module registers
  StationRead,
  StationWrite,  // tail, then "HH LL"
  BaudRead,
  BaudWrite,  // tail, then the code
  ModuleTempRead,
  IdRead,
  StopRead,
  StopWrite,
  ParityRead,
  ParityWrite,
  Restart,  // tail carries the restart code
  // blocks
  AllTempsRead,
  AllOffsetsRead,
  AllTypesRead,
  AllOffsetsWrite,  // tail, then 8 x "HH LL" joined by " "
  AllTypesWrite,    // tail, then 8 x code joined by " 00 "
  // the detection probe, station 0, registers 0x0000..0x0004
  Probe,
};

struct RequestRow {
  Req kind;
  int channel;  // 1..8 for per-channel rows, 0 otherwise
  std::uint8_t function;
  std::uint16_t reg;
  std::uint16_t count;
  std::string tail;  // begins with a blank; the full HexCommand for Probe
  std::optional<std::uint16_t> word = std::nullopt;  // what the row always writes (the restart code)
};

// Every row of the map.
std::span<const RequestRow> RegisterMap();
// The row of a request; channel is 1..8 for per-channel requests, ignored otherwise.
// Throws std::out_of_range for a channel outside 1..8.
const RequestRow& Row(Req kind, int channel = 0);

// The request of a row to a station: a read asks for the row's registers; a write
// carries `words`, one for a single write, one per register for a block write (a row
// that always writes the same word carries its own). Throws std::out_of_range as Row
// does, std::invalid_argument for words the row does not take.
Request RequestOf(std::uint8_t station, Req kind, int channel = 0, std::vector<std::uint16_t> words = {});

// What stands between two channels' values in a block write: " " between offsets
// ("HH LL HH LL"), " 00 " between type codes (each code is a register's low byte).
// Throws std::out_of_range for a request that is no block write.
std::string_view BlockJoint(Req blockWrite);

// prefix + tail + value pieces, as the monitor shows it.
std::string Compose(std::string_view prefix, const RequestRow& row, std::string_view values = {});

}  // namespace tq70::Module1
