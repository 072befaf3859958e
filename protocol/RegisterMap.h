#pragma once
// The module's register map as one table: every request the console sends, with its
// function, first register and register count. A request to a station is made from a row
// by RequestOf; FrameOf makes its bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/Request.h"

namespace tq70::Module1 {

// The module's thermocouple channels, numbered 1..kChannelCount.
inline constexpr int kChannelCount = 8;

enum class Req {
  // per channel (1..8)
  TempRead,
  OffsetRead,
  OffsetWrite,
  TypeRead,
  TypeWrite,
  // module registers
  StationRead,
  StationWrite,
  BaudRead,
  BaudWrite,
  ModuleTempRead,
  IdRead,
  StopRead,
  StopWrite,
  ParityRead,
  ParityWrite,
  Restart,  // always writes the restart code
  // blocks of all eight channels
  AllTempsRead,
  AllOffsetsRead,
  AllTypesRead,
  AllOffsetsWrite,
  AllTypesWrite,
  // the detection probe, station 0, registers 0x0000..0x0004
  Probe,
};

struct RequestRow {
  Req kind;
  int channel;  // 1..8 for per-channel rows, 0 otherwise
  std::uint8_t function;
  std::uint16_t reg;
  std::uint16_t count;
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

}  // namespace tq70::Module1
