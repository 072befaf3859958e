/*
 * Checks that DecodeModeWord splits a mode word into fields: bits 0 to 1 set 5 to 8 data bits, bit
 * 2 sets two stop bits, and bits 3 to 5 set one of five parities.
 */
#include <gtest/gtest.h>

#include "serial/LineFraming.h"

namespace tq70 {
namespace {

TEST(LineFraming, ModeWordDecodes) {
  struct Case {
    int mode;
    LineFraming expected;
  };
  // Take 2|4|24 = 30: the 2 gives 7 data bits, the 4 gives two stop bits and the 24 gives even
  // parity.
  const Case cases[] = {
      {3, {8, false, Parity::None}},       {0, {5, false, Parity::None}},
      {1, {6, false, Parity::None}},       {2, {7, false, Parity::None}},
      {3 | 4, {8, true, Parity::None}},    {3 | 8, {8, false, Parity::Odd}},
      {3 | 24, {8, false, Parity::Even}},  {3 | 40, {8, false, Parity::Mark}},
      {3 | 56, {8, false, Parity::Space}}, {2 | 4 | 24, {7, true, Parity::Even}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(DecodeModeWord(c.mode).has_value());
    EXPECT_EQ(*DecodeModeWord(c.mode), c.expected);
  }
  // Parity codes between the five, and bits above the word, are refused.
  for (int mode : {3 | 16, 3 | 32, 3 | 48, 3 | 64, -1}) {
    EXPECT_FALSE(DecodeModeWord(mode).has_value()) << mode;
  }
}

}  // namespace
}  // namespace tq70
