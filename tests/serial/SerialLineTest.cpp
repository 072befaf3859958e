#include <gtest/gtest.h>

#include "serial/SerialLine.h"

namespace tq70 {
namespace {

TEST(SerialLine, ModeWordDecodes) {
  struct Case {
    int mode;
    SerialLine expected;
  };
  const Case cases[] = {
      {3, {9600, Parity::None, false, 8}},       {0, {9600, Parity::None, false, 5}},
      {1, {9600, Parity::None, false, 6}},       {2, {9600, Parity::None, false, 7}},
      {3 | 4, {9600, Parity::None, true, 8}},    {3 | 8, {9600, Parity::Odd, false, 8}},
      {3 | 24, {9600, Parity::Even, false, 8}},  {3 | 40, {9600, Parity::Mark, false, 8}},
      {3 | 56, {9600, Parity::Space, false, 8}}, {2 | 4 | 24, {9600, Parity::Even, true, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(SerialLine::FromModeWord(c.mode, 9600).has_value());
    EXPECT_EQ(*SerialLine::FromModeWord(c.mode, 9600), c.expected);
    // And back: the word the line gives is the word it came from.
    EXPECT_EQ(c.expected.ModeWord(), c.mode);
  }
  // Parity codes between the five, and bits above the word, are refused.
  for (int mode : {3 | 16, 3 | 32, 3 | 48, 3 | 64, -1}) {
    EXPECT_FALSE(SerialLine::FromModeWord(mode, 9600).has_value()) << mode;
  }
}

// The panel's positions, the line and the mode word the port is set with, each way round.
TEST(SerialLine, PanelChoicesRoundTripThroughTheModeWord) {
  struct Case {
    std::int32_t stop, parity;
    int mode, bitsPerByte;
  };
  const Case cases[] = {
      {kOneStopBit, kNoParity, 3, 10},    {kTwoStopBits, kNoParity, 7, 11},  {kOneStopBit, kOddParity, 11, 11},
      {kOneStopBit, kEvenParity, 27, 11}, {kTwoStopBits, kOddParity, 15, 12}, {kTwoStopBits, kEvenParity, 31, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stop " << c.stop << " parity " << c.parity);
    const SerialLine line = SerialLine{19200}.WithPanelChoices(c.stop, c.parity);
    EXPECT_EQ(line.ModeWord(), c.mode);
    EXPECT_EQ(line.BitsPerByte(), c.bitsPerByte);
    EXPECT_EQ(SerialLine::FromModeWord(c.mode, 19200), line);
    EXPECT_EQ(line.PanelStopBits(), c.stop);
    EXPECT_EQ(line.PanelParity(), c.parity);
  }
  // A position outside a list leaves that setting as it was; the panel lists no mark or
  // space, which it shows as none.
  const SerialLine odd2{19200, Parity::Odd, true};
  EXPECT_EQ(odd2.WithPanelChoices(9, 3), odd2);
  EXPECT_EQ((SerialLine{9600, Parity::Mark}.PanelParity()), kNoParity);
}

TEST(SerialLine, WireTimeRoundsUpAndIsNothingWithoutARate) {
  EXPECT_EQ((SerialLine{9600}.WireMs(96)), 100);
  EXPECT_EQ((SerialLine{9600}.WireMs(1)), 2);  // 1.04 ms
  EXPECT_EQ((SerialLine{9600, Parity::Even, true}.WireMs(100)), 125);
  EXPECT_EQ((SerialLine{9600, Parity::None, false, 7}.WireMs(9)), 9);  // 9 bits a byte
  EXPECT_EQ((SerialLine{0}.WireMs(100)), 0);
}

}  // namespace
}  // namespace tq70
