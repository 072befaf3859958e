#pragma once
// The serial line's settings as one value: rate, parity, stop and data bits. Every layer
// speaks of the line in this type and converts through it alone: to and from the serial
// library's mode word, to and from the port panel's list positions, and to the time a
// number of bytes takes on the wire.
//
// The mode word ORs data bits (0..3 for 5..8, bits 0-1), stop bits (4 for two, bit 2) and
// parity (0 none, 8 odd, 24 even, 40 mark, 56 space, bits 3-5); the rate goes beside it
// as a code of the library's rate table.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tq70 {

enum class Parity { None, Odd, Even, Mark, Space };

// The port panel's lists (and OpenComm's StopBit and Parity arguments): list positions.
enum StopBitChoice : std::int32_t { kOneStopBit = 0, kTwoStopBits = 1 };
enum ParityChoice : std::int32_t { kNoParity = 0, kOddParity = 1, kEvenParity = 2 };

struct SerialLine {
  std::int32_t rate = 9600;  // bits per second; 0 when unknown
  Parity parity = Parity::None;
  bool twoStopBits = false;
  int dataBits = 8;  // 5..8
  bool operator==(const SerialLine&) const = default;

  // The line of a mode word at `rate`; nothing for a parity code outside the five or for
  // bits above bit 5.
  static std::optional<SerialLine> FromModeWord(int mode, std::int32_t rate);
  // The mode word's pieces, and the whole word.
  std::int16_t ParityCode() const;
  std::int16_t DataBitsCode() const;
  std::int16_t StopBitsCode() const;
  int ModeWord() const { return ParityCode() | DataBitsCode() | StopBitsCode(); }

  // This line with the port panel's choices; a position outside its list leaves that
  // setting as it was.
  SerialLine WithPanelChoices(std::int32_t stopChoice, std::int32_t parityChoice) const;
  // The panel's positions for this line (it lists no mark or space: those show as none).
  StopBitChoice PanelStopBits() const { return twoStopBits ? kTwoStopBits : kOneStopBit; }
  ParityChoice PanelParity() const;

  // Bits one byte takes on the line: the start bit, the data bits, the parity bit when
  // there is one and the stop bits (10 at 8N1, 11 with a parity bit or two stop bits).
  int BitsPerByte() const;
  // Milliseconds `bytes` take on the line, rounded up; 0 without a rate.
  int WireMs(std::size_t bytes) const;
};

}  // namespace tq70
