#pragma once
// Debian's tshark reading a capture, for the tests: one row per packet with the fields a
// script would take (unit, function code, register numbers, the CRC-error flag).
#include <string>
#include <vector>

namespace tq70::test {

struct TsharkRow {
  std::string unit;       // mbrtu.unit_id
  std::string function;   // modbus.func_code
  std::string registers;  // modbus.regnum16, comma-separated
  std::string crcError;   // frame.packet_flags_crc_error: "1" for a frame marked bad
  std::string protocols;  // frame.protocols
};

// The rows of `file`; `error` gets tshark's words when it could not read it.
std::vector<TsharkRow> TsharkRows(const std::string& tshark, const std::string& file, std::string& error);

}  // namespace tq70::test
