/*
 * Converts a SerialLine to and from the library's mode word and the panel's list positions through
 * one table, kParities, and works out how long bytes take on the wire. Each parity appears once in
 * the table with its mode code and its panel position, so both directions read the same rows.
 */
#include "serial/SerialLine.h"

#include "serial/LineCodes.h"

namespace tq70 {
namespace {

struct ParityRow {
  std::int16_t code;   // in the mode word
  Parity parity;
  std::int32_t choice;  // the panel's position; -1 when it lists none
};
// Mark and space carry -1 as their choice, so no panel position can ever select them.
constexpr ParityRow kParities[] = {
    {line::kParityNone, Parity::None, kNoParity},   {line::kParityOdd, Parity::Odd, kOddParity},
    {line::kParityEven, Parity::Even, kEvenParity}, {line::kParityMark, Parity::Mark, -1},
    {line::kParitySpace, Parity::Space, -1},
};

const ParityRow& RowOf(Parity parity) {
  for (const auto& row : kParities)
    if (row.parity == parity) return row;
  // Only reached for a Parity value outside the table; it falls back to the first row, none.
  return kParities[0];
}

}  // namespace

std::optional<SerialLine> SerialLine::FromModeWord(int mode, std::int32_t rate) {
  // A bit outside the three fields is rejected. For example, mode 31 is 24|4|3: even parity, two
  // stop bits, and data code 3, which is 5 + 3 = 8 data bits.
  if ((mode & ~(line::kDataBitsMask | line::kStopBits2 | line::kParityMask)) != 0) return std::nullopt;
  for (const auto& row : kParities) {
    if ((mode & line::kParityMask) == row.code) {
      return SerialLine{rate, row.parity, (mode & line::kStopBits2) != 0,
                        5 + ((mode & line::kDataBitsMask) - line::kDataBits5)};
    }
  }
  return std::nullopt;
}

std::int16_t SerialLine::ParityCode() const { return RowOf(parity).code; }

std::int16_t SerialLine::DataBitsCode() const { return static_cast<std::int16_t>(line::kDataBits5 + dataBits - 5); }

std::int16_t SerialLine::StopBitsCode() const { return twoStopBits ? line::kStopBits2 : line::kStopBits1; }

SerialLine SerialLine::WithPanelChoices(std::int32_t stopChoice, std::int32_t parityChoice) const {
  SerialLine out = *this;
  if (stopChoice == kOneStopBit) out.twoStopBits = false;
  if (stopChoice == kTwoStopBits) out.twoStopBits = true;
  for (const auto& row : kParities)
    if (row.choice >= 0 && row.choice == parityChoice) out.parity = row.parity;
  return out;
}

ParityChoice SerialLine::PanelParity() const {
  const std::int32_t choice = RowOf(parity).choice;
  return choice < 0 ? kNoParity : static_cast<ParityChoice>(choice);
}

int SerialLine::BitsPerByte() const { return 1 + dataBits + (parity != Parity::None ? 1 : 0) + (twoStopBits ? 2 : 1); }

int SerialLine::WireMs(std::size_t bytes) const {
  if (rate <= 0) return 0;
  // The product is taken in long long so that large byte counts cannot overflow int. Adding rate -
  // 1 rounds up: 10 bytes at 9600 8N1 gives (100000 + 9599) / 9600 = 11 ms.
  return static_cast<int>((static_cast<long long>(bytes) * BitsPerByte() * 1000 + rate - 1) / rate);
}

}  // namespace tq70
