#include "serial/Global.h"

#include <charconv>

namespace tq70::Global {

std::vector<LineCode> BaudTable;
std::vector<LineCode> ParityTable;
std::vector<LineCode> DataBitsTable;
std::vector<LineCode> StopBitsTable;
bool LineTablesReady = false;

namespace {

// A row's text read as a whole number; -1 when it is not one.
std::int32_t RowRate(const LineCode& row) {
  std::int32_t value = -1;
  const char* end = row.Text.data() + row.Text.size();
  auto [ptr, ec] = std::from_chars(row.Text.data(), end, value);
  return ec == std::errc{} && ptr == end ? value : -1;
}

}  // namespace

void InitLineTables() {
  if (LineTablesReady) return;
  static constexpr const char* kRates[] = {"50",   "75",    "110",   "134",    "150",
                                           "300",  "600",   "1200",  "1800",   "2400",
                                           "4800", "7200",  "9600",  "19200",  "38400",
                                           "57600", "115200", "230400", "460800", "921600"};
  BaudTable.clear();
  std::int16_t code = 0;
  for (const char* text : kRates) BaudTable.push_back({text, code++});
  ParityTable = {{"None", 0}, {"Even", 24}, {"Odd", 8}, {"Mark", 40}, {"Space", 56}};
  DataBitsTable = {{"5", 0}, {"6", 1}, {"7", 2}, {"8", 3}};
  StopBitsTable = {{"1", 0}, {"2", 4}};
  LineTablesReady = true;
}

std::int32_t BaudToCode(std::int32_t rate) {
  InitLineTables();
  for (const auto& row : BaudTable) {
    if (RowRate(row) == rate) return row.Code;
  }
  return -1;
}

std::int32_t CodeToBaud(std::int32_t code) {
  InitLineTables();
  for (const auto& row : BaudTable) {
    if (row.Code == code) return RowRate(row);
  }
  return -1;
}

}  // namespace tq70::Global
