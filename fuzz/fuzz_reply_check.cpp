// Reply checking on arbitrary bytes with any byte count, including counts beyond the
// array and negative ones. The table-driven CRC must agree with the plain bitwise
// CRC-16/MODBUS; CheckCRC must read only the counted bytes and accept exactly the takes
// whose last two counted bytes are the CRC of the rest; dumps must parse back.
//
// Input: two bytes of Nums (signed, little-endian), then the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzCheck.h"
#include "fuzz/ReferenceCrc.h"
#include "protocol/Module1.h"

using namespace tq70;
using namespace tq70::Module1;

namespace {

using fuzz::BitwiseCrc;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto nums = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[0] | (data[1] << 8)));
  // An exact-size copy, so that a read past the counted bytes is past the allocation too.
  const ByteArray bytes(data + 2, data + size);
  const std::size_t covered = nums <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(nums), bytes.size());

  std::uint8_t crcL = 0;
  std::uint8_t crcH = 0;
  GetCRC(bytes, nums, crcL, crcH);
  const std::uint16_t reference = BitwiseCrc(bytes.data(), covered);
  FUZZ_REQUIRE(crcL == (reference & 0xFFU) && crcH == (reference >> 8));
  FUZZ_REQUIRE(Crc16(bytes.data(), bytes.size()) == BitwiseCrc(bytes.data(), bytes.size()));

  bool expected = false;
  if (covered >= 3) {
    const std::uint16_t body = BitwiseCrc(bytes.data(), covered - 2);
    expected = bytes[covered - 2] == (body & 0xFFU) && bytes[covered - 1] == (body >> 8);
  }
  FUZZ_REQUIRE(CheckCRC(bytes, nums) == expected);

  // The counted bytes with their own CRC appended always pass (when there is a body).
  if (covered >= 1) {
    ByteArray framed(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(covered));
    framed.push_back(crcL);
    framed.push_back(crcH);
    if (framed.size() <= 32767) FUZZ_REQUIRE(CheckCRC(framed, static_cast<std::int16_t>(framed.size())));
  }

  const std::string dump = GetHEXString(bytes);
  if (bytes.empty()) {
    FUZZ_REQUIRE(dump.empty());
  } else {
    FUZZ_REQUIRE(GetByteArrForHexString(dump, " ") == bytes);
  }
  return 0;
}
