/*
 * Decodes the data of one Modbus request whose frame and CRC the caller has already checked, and
 * hands it to the module. Function 03 becomes a Read of a register count, while 06 and 16 become a
 * Write of one value or of several. The returned Outcome carries either an exception raised here
 * or the module's own, along with the first register and any values that were read.
 */
#include "ModbusRequest.h"

namespace tq70::sim {
namespace {

constexpr std::size_t kCrcBytes = 2;

std::uint16_t Word(std::span<const std::uint8_t> adu, std::size_t at) {
  return static_cast<std::uint16_t>(adu[at] << 8 | adu[at + 1]);
}

Outcome Failed(ModbusException exception) { return Outcome{exception, 0, {}}; }

}  // namespace

Outcome Serve(SimModule& module, std::span<const std::uint8_t> adu, double seconds) {
  if (adu.size() < 2 + kCrcBytes) return Failed(ModbusException::IllegalDataValue);
  const std::uint8_t function = adu[1];
  // Byte 0 is the station, byte 1 the function and the last two the CRC; e.g. an 8-byte 03 request
  // leaves 4 data bytes: first register and count.
  const std::size_t dataBytes = adu.size() - 2 - kCrcBytes;
  if (function != kReadHoldingRegisters && function != kWriteSingleRegister &&
      function != kWriteMultipleRegisters)
    return Failed(ModbusException::IllegalFunction);
  if (dataBytes < 4) return Failed(ModbusException::IllegalDataValue);

  Outcome outcome;
  outcome.first = Word(adu, 2);
  const std::uint16_t word = Word(adu, 4);  // count (03, 16) or value (06)
  if (function == kReadHoldingRegisters) {
    if (word < 1 || word > kMaxReadCount) return Failed(ModbusException::IllegalDataValue);
    outcome.exception = module.Read(outcome.first, word, seconds, outcome.values);
    return outcome;
  }
  std::vector<std::uint16_t> values;
  if (function == kWriteSingleRegister) {
    values.push_back(word);
  } else {
    // Function 16 data is address (2), count (2), byte count (1), then count*2 value bytes; e.g.
    // count 2 needs adu[6] == 4 and exactly 9 data bytes.
    if (word < 1 || word > kMaxWriteCount || dataBytes < 5 || adu[6] != word * 2 || dataBytes != 5u + adu[6])
      return Failed(ModbusException::IllegalDataValue);
    for (std::size_t i = 0; i < word; ++i) values.push_back(Word(adu, 7 + 2 * i));
  }
  outcome.exception = module.Write(outcome.first, values);
  return outcome;
}

}  // namespace tq70::sim
