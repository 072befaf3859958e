/*
 * Runs tshark over a capture and splits each packet's semicolon-separated fields into a TsharkRow.
 * A failed or timed-out run gives no rows and leaves its output in error.
 */
#include "tests/support/Tshark.h"

#include <sstream>

#include "tests/support/SimProcess.h"

namespace tq70::test {

std::vector<TsharkRow> TsharkRows(const std::string& tshark, const std::string& file, std::string& error) {
  const auto result = sim::test::RunCommand({tshark, "-r", file, "-T", "fields", "-E", "separator=;", "-e",
                                             "mbrtu.unit_id", "-e", "modbus.func_code", "-e", "modbus.regnum16", "-e",
                                             "frame.packet_flags_crc_error", "-e", "frame.protocols"},
                                            std::chrono::seconds(60));
  std::vector<TsharkRow> rows;
  // RunCommand gives -1 when tshark could not start or ran past 60 s, so those cases land here as
  // well.
  if (result.exitCode != 0) {
    error = result.output;
    return rows;
  }
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(';') == std::string::npos) continue;  // tshark's note on running as root
    std::istringstream cells(line);
    TsharkRow row;
    // The fields come in the order of the -e options; a short line leaves the trailing fields
    // empty.
    std::getline(cells, row.unit, ';');
    std::getline(cells, row.function, ';');
    std::getline(cells, row.registers, ';');
    std::getline(cells, row.crcError, ';');
    std::getline(cells, row.protocols, ';');
    rows.push_back(row);
  }
  return rows;
}

}  // namespace tq70::test
