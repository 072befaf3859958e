// The fast CRC against a plain bit-by-bit CRC-16/MODBUS written here from the algorithm
// (polynomial 0xA001 reflected, start 0xFFFF, no final XOR), over many random frames.
#include <gtest/gtest.h>

#include <random>

#include "protocol/Module1.h"

namespace tq70::Module1 {
namespace {

std::int32_t BitwiseCrc(const ByteArray& data) {
  std::int32_t crc = 0xFFFF;
  for (const std::uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc % 2 == 1) ? (crc / 2) ^ 0xA001 : crc / 2;
  }
  return crc;
}

TEST(CrcCrossCheck, AgreesWithBitwiseCrcOnRandomFrames) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> length(0, 300);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 3000; ++round) {
    ByteArray data(static_cast<std::size_t>(length(rng)));
    for (auto& b : data) b = static_cast<std::uint8_t>(byte(rng));
    const std::int32_t expected = BitwiseCrc(data);

    std::uint8_t crcL = 0;
    std::uint8_t crcH = 0;
    GetCRC(data, static_cast<std::int16_t>(data.size()), crcL, crcH);
    ASSERT_EQ(crcL, expected % 256) << "length " << data.size();
    ASSERT_EQ(crcH, expected / 256) << "length " << data.size();
    ASSERT_EQ(Crc16(data.data(), data.size()), expected) << "length " << data.size();

    // The same bytes as a frame pass the reply check; any single flipped bit fails it.
    ByteArray frame = MakeFrame(GetHEXString(data.empty() ? ByteArray{0} : data));
    const auto n = static_cast<std::int16_t>(frame.size());
    ASSERT_TRUE(CheckCRC(frame, n));
    std::uniform_int_distribution<std::size_t> position(0, frame.size() * 8 - 1);
    const std::size_t bit = position(rng);
    frame[bit / 8] = static_cast<std::uint8_t>(frame[bit / 8] ^ (1U << (bit % 8)));
    ASSERT_FALSE(CheckCRC(frame, n)) << "flipped bit " << bit;
  }
}

}  // namespace
}  // namespace tq70::Module1
