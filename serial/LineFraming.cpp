/*
 * Decodes the library's mode word into data bits, stop bits and parity. It gives nothing for a
 * word with bits outside the three fields or with a parity code that kParities lacks.
 */
#include "serial/LineFraming.h"

#include "serial/LineCodes.h"

namespace tq70 {
namespace {

using line::kDataBitsMask;
using line::kParityMask;
constexpr int kTwoStopBits = line::kStopBits2;

struct ParityCode {
  int code;
  Parity parity;
};
constexpr ParityCode kParities[] = {
    {line::kParityNone, Parity::None}, {line::kParityOdd, Parity::Odd},     {line::kParityEven, Parity::Even},
    {line::kParityMark, Parity::Mark}, {line::kParitySpace, Parity::Space},
};

}  // namespace

std::optional<LineFraming> DecodeModeWord(int mode) {
  if ((mode & ~(kDataBitsMask | kTwoStopBits | kParityMask)) != 0) return std::nullopt;
  // For example, 27 is 24 | 3, which gives Even parity, 5 + 3 = 8 data bits and one stop bit. The
  // word 16 passes the mask check but matches no parity entry, so it gives nothing.
  for (const auto& p : kParities) {
    if ((mode & kParityMask) == p.code) {
      return LineFraming{5 + ((mode & kDataBitsMask) - line::kDataBits5), (mode & kTwoStopBits) != 0, p.parity};
    }
  }
  return std::nullopt;
}

}  // namespace tq70
