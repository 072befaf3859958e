/*
 * Fills the four line tables once, on first use, and converts between a rate in bits per second
 * and its BaudTable code by reading each row's text as a number. BaudToCode and CodeToBaud each
 * call InitLineTables first, so they work even if nothing else has filled the tables.
 */
#include "serial/Global.h"

#include <charconv>

#include "serial/LineCodes.h"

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
  // A row counts only when from_chars reads its whole text: "9600" gives 9600, but a text with any
  // trailing character gives -1.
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
  // Each rate's code is its position in kRates. "50" gets 0 and "9600" gets 12, so
  // BaudToCode(9600) is 12, CodeToBaud(12) is 9600, and a rate missing from the list, such as
  // 43000, gives -1.
  std::int16_t code = 0;
  for (const char* text : kRates) BaudTable.push_back({text, code++});
  using namespace line;
  ParityTable = {{"None", kParityNone}, {"Even", kParityEven}, {"Odd", kParityOdd}, {"Mark", kParityMark},
                 {"Space", kParitySpace}};
  DataBitsTable.clear();
  for (std::int16_t bits = 5; bits <= 8; ++bits) {
    // kDataBits5 + bits - 5 maps 5..8 data bits onto codes 0..3.
    DataBitsTable.push_back({std::to_string(bits), static_cast<std::int16_t>(kDataBits5 + bits - 5)});
  }
  StopBitsTable = {{"1", kStopBits1}, {"2", kStopBits2}};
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
