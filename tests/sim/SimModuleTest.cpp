// The simulated module's registers as the bus sees them: request data in, exception or
// values out, and the stored/active split of the line settings.
#include <gtest/gtest.h>

#include <algorithm>

#include "ModbusRequest.h"
#include "SimModule.h"
#include "tq70_build_config.h"

namespace tq70::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using E = ModbusException;

// Station and function, the request data, then two CRC bytes that Serve does not look at.
Bytes Adu(std::uint8_t function, Bytes data) {
  // Station 1 is used for every request.
  Bytes adu{0x01, function};
  for (const auto byte : data) adu.push_back(byte);
  adu.push_back(0x00);
  adu.push_back(0x00);
  return adu;
}
// Function 03: first register and count, each sent high byte first as Modbus does.
Bytes Read(std::uint16_t first, std::uint16_t count) {
  return Adu(0x03,
             {std::uint8_t(first >> 8), std::uint8_t(first), std::uint8_t(count >> 8), std::uint8_t(count)});
}
// Function 06: one register and its value, high byte first.
Bytes Write(std::uint16_t reg, std::uint16_t value) {
  return Adu(0x06,
             {std::uint8_t(reg >> 8), std::uint8_t(reg), std::uint8_t(value >> 8), std::uint8_t(value)});
}
// Function 10 hex: first register, register count with its high byte fixed at 0, byte count, then
// the values. A byteCount of 0 or more replaces the true 2 × count, to build a request whose byte
// count does not fit.
Bytes WriteBlock(std::uint16_t first, std::vector<std::uint16_t> values, int byteCount = -1) {
  Bytes data{std::uint8_t(first >> 8), std::uint8_t(first), 0, std::uint8_t(values.size()),
             std::uint8_t(byteCount < 0 ? 2 * values.size() : static_cast<std::size_t>(byteCount))};
  for (const auto v : values) {
    data.push_back(std::uint8_t(v >> 8));
    data.push_back(std::uint8_t(v));
  }
  return Adu(0x10, data);
}

class SimRegisters : public ::testing::Test {
 protected:
  // Every request is served at the time held in seconds, which a test may change between calls.
  Outcome Do(const Bytes& adu) { return Serve(module, adu, seconds); }
  std::vector<std::uint16_t> Values(std::uint16_t first, std::uint16_t count) {
    const Outcome outcome = Do(Read(first, count));
    EXPECT_EQ(outcome.exception, E::None);
    return outcome.values;
  }
  SimModule module{ModuleSettings{}, std::bitset<kChannels>("00000100"), 42};  // channel 3 in fault
  double seconds = 10.0;
};

// The cases trace this map: probe registers 0x0000 to 0x0004, module registers 0x001E to 0x0023, a
// gap at 0x0024, the write-only restart at 0x0025, then eight temperatures from 0x0028, eight
// offsets from 0x01F4 and eight types from 0x0258. A function other than 03, 06 or 10 hex is
// refused, and a read count of 0 or 126 is refused before the address is checked.
TEST_F(SimRegisters, RequestsAreCheckedInTheStandardOrder) {
  // Flipping one bit in each byte gives a code that is sure to differ from the restart code.
  const std::uint16_t wrongCode = build::kRestartCode ^ 0x0101;
  const struct {
    const char* what;
    Bytes adu;
    E expected;
  } cases[] = {
      {"probe block", Read(0x0000, 5), E::None},
      {"module block 0x1E..0x23", Read(0x001E, 6), E::None},
      {"all temperatures", Read(0x0028, 8), E::None},
      {"all offsets", Read(0x01F4, 8), E::None},
      {"all types", Read(0x0258, 8), E::None},
      {"gap at 0x0024", Read(0x0024, 1), E::IllegalDataAddress},
      {"restart register is write-only", Read(0x0025, 1), E::IllegalDataAddress},
      {"block reaching into the gap", Read(0x001E, 7), E::IllegalDataAddress},
      {"past the probe block", Read(0x0000, 6), E::IllegalDataAddress},
      {"past the temperatures", Read(0x002F, 2), E::IllegalDataAddress},
      {"past the types", Read(0x025F, 2), E::IllegalDataAddress},
      {"end of the address space", Read(0xFFFF, 2), E::IllegalDataAddress},
      {"count 0", Read(0x0028, 0), E::IllegalDataValue},
      {"count 126, before the address is looked at", Read(0x0024, 126), E::IllegalDataValue},
      {"write a temperature", Write(0x0028, 1), E::IllegalDataAddress},
      {"write the internal temperature", Write(0x0020, 1), E::IllegalDataAddress},
      {"write the identifier", Write(0x0021, 1), E::IllegalDataAddress},
      {"write the probe block", Write(0x0000, 1), E::IllegalDataAddress},
      {"write the gap", Write(0x0024, 1), E::IllegalDataAddress},
      {"station 0", Write(0x001E, 0), E::IllegalDataValue},
      {"station 248", Write(0x001E, 248), E::IllegalDataValue},
      {"station 247", Write(0x001E, 247), E::None},
      {"baud code 1 (not supported)", Write(0x001F, 1), E::IllegalDataValue},
      {"baud code 12", Write(0x001F, 12), E::IllegalDataValue},
      {"baud code 11", Write(0x001F, 11), E::None},
      {"stop code 3", Write(0x0022, 3), E::IllegalDataValue},
      {"parity code 3", Write(0x0023, 3), E::IllegalDataValue},
      {"sensor type 8", Write(0x025F, 8), E::IllegalDataValue},
      {"sensor type 0x00FF (no selection)", Write(0x0258, 0x00FF), E::IllegalDataValue},
      {"offset -3276.8", Write(0x01FB, 0x8000), E::None},
      {"restart, wrong code", Write(0x0025, wrongCode), E::IllegalDataValue},
      {"block of offsets", WriteBlock(0x01F4, {1, 2, 3, 4, 5, 6, 7, 8}), E::None},
      {"block past the offsets", WriteBlock(0x01F5, {1, 2, 3, 4, 5, 6, 7, 8}), E::IllegalDataAddress},
      {"block with a byte count that does not fit", WriteBlock(0x01F4, {1, 2}, 3), E::IllegalDataValue},
      {"empty block", WriteBlock(0x01F4, {}), E::IllegalDataValue},
      {"function 04", Adu(0x04, {0x00, 0x28, 0x00, 0x01}), E::IllegalFunction},
      {"function 05", Adu(0x05, {0x00, 0x28, 0xFF, 0x00}), E::IllegalFunction},
      {"request data cut short", Adu(0x03, {0x00, 0x28}), E::IllegalDataValue},
  };
  for (const auto& c : cases) EXPECT_EQ(Do(c.adu).exception, c.expected) << c.what;
}

TEST_F(SimRegisters, BlockWritesAreAllOrNothing) {
  ASSERT_EQ(Do(WriteBlock(0x0258, {1, 2, 3, 4, 5, 6, 7, 0})).exception, E::None);
  // Type 9 in the fourth place refuses the whole block, so the types written before stay as they
  // were.
  EXPECT_EQ(Do(WriteBlock(0x0258, {0, 0, 0, 9, 0, 0, 0, 0})).exception, E::IllegalDataValue);
  EXPECT_EQ(Values(0x0258, 8), (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6, 7, 0}));
}

// Writes to the address, baud, stop and parity registers read back at once, but the line in use
// keeps address 1 and {5, 0, 0} until Restart.
TEST_F(SimRegisters, ReadsShowStoredSettingsWhileTheLineKeepsTheActiveOnesUntilRestart) {
  ASSERT_EQ(Do(Write(0x001E, 9)).exception, E::None);
  ASSERT_EQ(Do(Write(0x001F, 6)).exception, E::None);
  ASSERT_EQ(Do(Write(0x0022, 2)).exception, E::None);
  ASSERT_EQ(Do(Write(0x0023, 1)).exception, E::None);
  EXPECT_EQ(Values(0x001E, 2), (std::vector<std::uint16_t>{9, 6}));
  EXPECT_EQ(Values(0x0022, 2), (std::vector<std::uint16_t>{2, 1}));
  EXPECT_EQ(module.ActiveAddress(), 1);
  EXPECT_EQ(module.ActiveLine(), (ModuleLine{5, 0, 0}));
  EXPECT_FALSE(module.TakeRestartRequest());

  ASSERT_EQ(Do(Write(0x0025, build::kRestartCode)).exception, E::None);
  EXPECT_EQ(module.ActiveAddress(), 1) << "the reply to the restart goes out first";
  // The request is taken once; a second take finds none.
  ASSERT_TRUE(module.TakeRestartRequest());
  EXPECT_FALSE(module.TakeRestartRequest());
  module.Restart();
  EXPECT_EQ(module.ActiveAddress(), 9);
  // ModuleLine holds baud, parity and stop codes in that order: stored stop 2 and parity 1 appear
  // as {6, 1, 2}.
  EXPECT_EQ(module.ActiveLine(), (ModuleLine{6, 1, 2}));
}

TEST_F(SimRegisters, TemperaturesMovePlausiblyWithTheOffsetAddedAndTheFaultChannelFixed) {
  ASSERT_EQ(Do(Write(0x01F4, 1000)).exception, E::None);    // channel 1: +100.0
  ASSERT_EQ(Do(Write(0x01F5, 0xFF38)).exception, E::None);  // channel 2: -20.0
  std::array<int, kChannels> lowest, highest, last{};
  lowest.fill(32767);
  highest.fill(-32768);
  for (seconds = 0; seconds < 3600; seconds += 1.0) {
    const auto values = Values(0x0028, 8);
    for (std::size_t c = 0; c < kChannels; ++c) {
      // Registers are read as signed 16-bit tenths of a degree, so 0xFF38 becomes -200.
      const int v = static_cast<std::int16_t>(values[c]);
      if (seconds > 0) {
        // Over an hour in one-second steps, no channel may change by more than 10 tenths between
        // reads.
        EXPECT_LE(std::abs(v - last[c]), 10) << "channel " << c + 1 << " jumped at " << seconds << " s";
      }
      last[c] = v;
      lowest[c] = std::min(lowest[c], v);
      highest[c] = std::max(highest[c], v);
    }
  }
  const std::array<int, kChannels> offset{1000, -200, 0, 0, 0, 0, 0, 0};
  for (std::size_t c = 0; c < kChannels; ++c) {
    // Index 2 is channel 3, the one in fault: it reads kFaultValue at every second.
    if (c == 2) {
      EXPECT_EQ(lowest[c], kFaultValue);
      EXPECT_EQ(highest[c], kFaultValue);
      continue;
    }
    // With the offset taken off, each working channel stays between 15.0 and 35.0 degrees and
    // moves by at least 1.0 degree.
    EXPECT_GE(lowest[c] - offset[c], 150) << "channel " << c + 1;  // 15.0 degrees
    EXPECT_LE(highest[c] - offset[c], 350) << "channel " << c + 1;
    EXPECT_GE(highest[c] - lowest[c], 10) << "channel " << c + 1 << " does not move";
  }
  const auto internal = static_cast<std::int16_t>(Values(0x0020, 1)[0]);
  // The internal temperature lies between 15.0 and 50.0 degrees, ends excluded.
  EXPECT_TRUE(internal > 150 && internal < 500) << internal;
}

}  // namespace
}  // namespace tq70::sim

namespace tq70::sim {
namespace {

// A calibration bath: each reading is the truth, plus the channel's sensor error, plus the
// module's offset for it; noise stays within its width.
TEST(SimProbes, AReadingIsTruthPlusSensorErrorPlusOffsetWithinTheNoise) {
  Probes probes;
  probes.truth = 100.0;
  probes.error[1] = 1.3;
  probes.error[4] = -0.8;
  ModuleSettings settings;
  settings.offsets[1] = -13;  // -1.3 degrees: channel 2 corrected
  // With no noise the readings are exact: channel 2 gives 100.0 + 1.3 - 1.3 = 100.0, or 1000, and
  // channel 5 gives 100.0 - 0.8 = 99.2, or 992.
  SimModule exact{settings, {}, 7, Probes{probes.truth, probes.error, 0.0}};
  std::vector<std::uint16_t> values;
  ASSERT_EQ(exact.Read(0x0028, 8, 5.0, values), ModbusException::None);
  const std::vector<std::uint16_t> expected{1000, 1000, 1000, 1000, 992, 1000, 1000, 1000};
  EXPECT_EQ(values, expected);

  probes.noise = 0.1;
  SimModule noisy{settings, {}, 7, probes};
  for (int poll = 0; poll < 50; ++poll) {
    // Only channel 2 is read, at a time that moves with the poll count; noise of 0.1 degrees keeps
    // it within 1 tenth of 1000.
    ASSERT_EQ(noisy.Read(0x0028 + 1, 1, poll, values), ModbusException::None);
    EXPECT_NEAR(static_cast<std::int16_t>(values[0]), 1000, 1) << "poll " << poll;
  }
}

}  // namespace
}  // namespace tq70::sim

#include "Collision.h"

namespace tq70::sim {
namespace {

// Garbled bytes may still happen to form a sound frame (two equal replies are the extreme
// case): whatever the replies, the wire never carries one that passes its CRC.
TEST(SimCollision, CollidingRepliesNeverPassTheirCrc) {
  const std::vector<std::uint8_t> one{0x01, 0x06, 0x01, 0xF4, 0x00, 0x07, 0x88, 0x06};
  const std::vector<std::uint8_t> three{0x03, 0x06, 0x01, 0xF4, 0x00, 0x07, 0x89, 0xE4};
  const std::vector<std::uint8_t> shortReply{0x02, 0x83, 0x02, 0x31, 0x30};
  // Two equal replies, two replies from different stations, and three replies of which one is a
  // shorter exception reply.
  for (const auto& replies : {std::vector{one, one}, std::vector{one, three}, std::vector{one, three, shortReply}}) {
    const auto wire = Collide(replies);
    // Each collision here leaves 8 bytes on the wire.
    ASSERT_EQ(wire.size(), 8u);
    // This is the Modbus RTU CRC-16 over all but the last two bytes: start at 0xFFFF, shift right,
    // and fold in 0xA001 whenever the bit shifted out was set.
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i + 2 < wire.size(); ++i) {
      crc ^= wire[i];
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    // The last two bytes would carry the CRC low byte first; they must not match it.
    EXPECT_FALSE(wire[6] == (crc & 0xFF) && wire[7] == (crc >> 8));
  }
}

}  // namespace
}  // namespace tq70::sim
