#include "serial/LineFraming.h"

namespace tq70 {
namespace {

constexpr int kDataBitsMask = 0x03;
constexpr int kTwoStopBits = 0x04;
constexpr int kParityMask = 0x38;

struct ParityCode {
  int code;
  Parity parity;
};
constexpr ParityCode kParities[] = {
    {0, Parity::None}, {8, Parity::Odd}, {24, Parity::Even}, {40, Parity::Mark}, {56, Parity::Space},
};

}  // namespace

std::optional<LineFraming> DecodeModeWord(int mode) {
  if ((mode & ~(kDataBitsMask | kTwoStopBits | kParityMask)) != 0) return std::nullopt;
  for (const auto& p : kParities) {
    if ((mode & kParityMask) == p.code) {
      return LineFraming{5 + (mode & kDataBitsMask), (mode & kTwoStopBits) != 0, p.parity};
    }
  }
  return std::nullopt;
}

}  // namespace tq70
