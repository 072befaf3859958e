#pragma once
// The module's register map as one table: every request the console sends, with its
// function, first register, register count and how the value reads. A request to a
// station is made from a row by RequestOf; FrameOf makes its bytes.
#include <cstdint>
#include <optional>
#include <span>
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

// How a register's value reads, in every face.
enum class Coding {
  Number,       // 0..65535 (an address, the identifier; the restart code, the probe's registers)
  Temperature,  // signed tenths of a degree; FaultValue for a fault
  Offset,       // signed tenths of a degree
  Type,         // a code of kSensorTypeLetters
  Baud,         // a code of kModuleBaudRates
  Parity,       // a code of kModuleParityNames
  Stop,         // a code of kModuleStopBitNames
};

struct RequestRow {
  Req kind;
  int channel;  // 1..8 for per-channel rows, 0 otherwise
  std::uint8_t function;
  std::uint16_t reg;
  std::uint16_t count;
  Coding coding = Coding::Number;
  // The read's name ("module-temp", "temps" for the block of a family), as tq70ctl's read
  // takes it; empty for writes and for the reads of one channel.
  std::string_view name = {};
  std::optional<std::uint16_t> word = std::nullopt;  // what the row always writes (the restart code)
};

// One register of the module: the one row a new register needs. Its read (and write)
// requests are made from it; its read is then found by name (NamedRead) by tq70ctl's
// read and by the window's command table.
struct ModuleRegister {
  std::string_view name;  // tq70ctl's word for the read: lower case, words joined by '-'
  Req read;
  Req write;  // == read when the register is never written
  std::uint16_t reg;
  Coding coding;
};

// Every row of the map.
std::span<const RequestRow> RegisterMap();
// The row of a request; channel is 1..8 for per-channel requests, ignored otherwise.
// Throws std::out_of_range for a channel outside 1..8.
const RequestRow& Row(Req kind, int channel = 0);
// The read of that name (a module register's, or a family's block read); nothing for a
// name no row has.
const RequestRow* NamedRead(std::string_view name);
// The names of the reads, in the map's order: the families' blocks, then each register.
std::vector<std::string_view> ReadNames();

// The request of a row to a station: a read asks for the row's registers; a write
// carries `words`, one for a single write, one per register for a block write (a row
// that always writes the same word carries its own). Throws std::out_of_range as Row
// does, std::invalid_argument for words the row does not take.
Request RequestOf(std::uint8_t station, Req kind, int channel = 0, std::vector<std::uint16_t> words = {});

// For tests: a register appended to the table as its row would be. The map's rows are
// made again, so call it before anything holds a row (a test program's first step).
void AppendRegisterForTests(const ModuleRegister& row);

}  // namespace tq70::Module1
