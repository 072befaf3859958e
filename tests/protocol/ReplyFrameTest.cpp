// Which bytes of a take answer a request: the faults a line really shows (noise, an
// adapter's echo, foreign stations, exceptions, merged replies, oversized frames).
#include <gtest/gtest.h>

#include <string>

#include "protocol/Module1.h"
#include "protocol/ReplyFrame.h"

namespace tq70::Module1 {
namespace {

ByteArray Frame(const std::string& hex) { return MakeFrame(hex); }
ByteArray Bytes(const std::string& hex) { return GetByteArrForHexString(hex, " "); }
ByteArray Join(ByteArray a, const ByteArray& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

ReplyExpectation Expect(const std::string& requestHex) {
  auto e = ExpectationOf(Frame(requestHex));
  EXPECT_TRUE(e.has_value()) << requestHex;
  return e.value_or(ReplyExpectation{});
}

TEST(ReplyFrame, ExpectationOfRequests) {
  struct Case {
    const char* request;
    std::uint8_t station, function;
    std::uint16_t count;
    std::size_t replyLength;
  };
  const Case cases[] = {
      {"01 03 00 28 00 01", 1, 0x03, 1, 7},
      {"00 03 00 28 00 08", 0, 0x03, 8, 21},
      {"05 06 01 F4 FF FB", 5, 0x06, 0, 8},
      {"01 10 01 F4 00 08 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0F", 1, 0x10, 0, 8},
  };
  for (const auto& c : cases) {
    const auto e = Expect(c.request);
    EXPECT_EQ(e.station, c.station) << c.request;
    EXPECT_EQ(e.function, c.function) << c.request;
    EXPECT_EQ(e.count, c.count) << c.request;
    EXPECT_EQ(e.ReplyLength(), c.replyLength) << c.request;
  }
  // Not requests this rule follows: bad CRC, too short, an unknown function, 0 or too many registers.
  EXPECT_FALSE(ExpectationOf(Bytes("01 03 00 28 00 01 00 00")));
  EXPECT_FALSE(ExpectationOf(Frame("01 03 00 28")));
  EXPECT_FALSE(ExpectationOf(Frame("01 04 00 28 00 01")));
  EXPECT_FALSE(ExpectationOf(Frame("01 03 00 28 00 00")));
  EXPECT_FALSE(ExpectationOf(Frame("01 03 00 28 00 7E")));
}

TEST(ReplyFrame, FindsTheAnswerAmongWhatTheLineCarried) {
  const ByteArray ch1Reply = Frame("01 03 02 00 FD");
  const ByteArray allTemps = Frame("01 03 10 00 FD 01 00 00 10 00 20 00 30 00 40 00 50 00 60");
  const ByteArray exception = Bytes("01 83 06 C1 32");
  struct Case {
    const char* name;
    const char* request;
    ByteArray take;
    bool found;
    std::size_t offset, length;
    bool isException;
  };
  const Case cases[] = {
      {"plain reply", "01 03 00 28 00 01", ch1Reply, true, 0, 7, false},
      {"noise byte first", "01 03 00 28 00 01", Join(Bytes("5A"), ch1Reply), true, 1, 7, false},
      {"adapter echo first", "01 03 00 28 00 01", Join(Frame("01 03 00 28 00 01"), ch1Reply), true, 8, 7, false},
      {"echo alone", "01 03 00 28 00 08", Frame("01 03 00 28 00 08"), false, 0, 0, false},
      {"bytes after it", "01 03 00 28 00 01", Join(ch1Reply, Bytes("00 11 22")), true, 0, 7, false},
      {"two replies merged", "01 03 00 28 00 08", Join(allTemps, allTemps), true, 0, 21, false},
      {"exception", "01 03 00 28 00 01", exception, true, 0, 5, true},
      {"other station", "01 03 00 28 00 08", Frame("07 03 10 00 FD 01 00 00 10 00 20 00 30 00 40 00 50 00 60"),
       false, 0, 0, false},
      {"broadcast answered by station 7", "00 03 00 28 00 01", Frame("07 03 02 00 FD"), true, 0, 7, false},
      {"other function", "01 03 00 28 00 01", Frame("01 04 02 00 FD"), false, 0, 0, false},
      {"one register where eight were asked", "01 03 00 28 00 08", ch1Reply, false, 0, 0, false},
      {"short reply", "01 03 00 28 00 08", ByteArray(allTemps.begin(), allTemps.end() - 1), false, 0, 0, false},
      {"bad CRC", "01 03 00 28 00 01", Bytes("01 03 02 00 FD 00 00"), false, 0, 0, false},
      {"write echoed", "01 06 01 F4 FF FB", Frame("01 06 01 F4 FF FB"), true, 0, 8, false},
      {"block write", "01 10 01 F4 00 01 02 00 05", Frame("01 10 01 F4 00 01"), true, 0, 8, false},
      {"empty take", "01 03 00 28 00 01", ByteArray{}, false, 0, 0, false},
  };
  for (const auto& c : cases) {
    const auto found = FindReply(Expect(c.request), c.take);
    ASSERT_EQ(found.has_value(), c.found) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->offset, c.offset) << c.name;
    EXPECT_EQ(found->length, c.length) << c.name;
    EXPECT_EQ(found->exception, c.isException) << c.name;
  }
}

TEST(ReplyFrame, ExceptionCarriesItsCode) {
  const auto found = FindReply(Expect("01 03 00 28 00 01"), Frame("01 83 02"));
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->exception);
  EXPECT_EQ(found->exceptionCode, 0x02);
}

// A 255-byte frame with a good CRC and byte count 0xFA answers no request of ours.
TEST(ReplyFrame, OversizedFrameAnswersNothing) {
  std::string hex = "01 03 FA";
  for (int i = 0; i < 250; ++i) hex += " 10";
  const ByteArray big = Frame(hex);
  ASSERT_EQ(big.size(), 255U);
  EXPECT_FALSE(FindReply(Expect("01 03 00 28 00 08"), big));
  EXPECT_FALSE(FindReply(Expect("01 03 00 28 00 01"), big));
}

}  // namespace
}  // namespace tq70::Module1
