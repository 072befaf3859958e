#pragma once
// Line-parameter tables: the serial library's codes for rates, parity, data bits and
// stop bits, and the lookup from a rate in bits per second to its code.
#include <cstdint>
#include <string>
#include <vector>

namespace tq70::Global {

struct LineCode {
  std::string Text;
  std::int16_t Code;
};

extern std::vector<LineCode> BaudTable;      // 20 rows, code == position ("50" .. "921600")
extern std::vector<LineCode> ParityTable;    // None 0, Even 24, Odd 8, Mark 40, Space 56
extern std::vector<LineCode> DataBitsTable;  // "5" 0 .. "8" 3
extern std::vector<LineCode> StopBitsTable;  // "1" 0, "2" 4
extern bool LineTablesReady;

// Fills the four tables the first time; later calls return at once.
void InitLineTables();

// The code of a rate in bits per second, or -1 when BaudTable has no such row.
std::int32_t BaudToCode(std::int32_t rate);

// The rate in bits per second of a BaudTable code, or -1 when there is no such row.
std::int32_t CodeToBaud(std::int32_t code);

}  // namespace tq70::Global
