// Which bytes of a take answer a request: the faults a line really shows (noise, an
// adapter's echo, foreign stations, exceptions, merged replies, oversized frames).
#include <gtest/gtest.h>

#include <cstdio>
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

// A one-register read of a type register (0x025C..0x025F) at these stations is echoed by
// a two-wire adapter as bytes whose first seven form a sound one-register reply: the echo
// is skipped before matching, and the module's own answer behind it is taken.
TEST(ReplyFrame, AnEchoThatLooksLikeAReplyIsSkipped) {
  for (const int station : {33, 97, 161, 225}) {
    for (const int reg : {0x5C, 0x5D, 0x5E, 0x5F}) {
      char hex[32];
      std::snprintf(hex, sizeof hex, "%02X 03 02 %02X 00 01", station, reg);
      const ByteArray request = Frame(hex);
      const auto expected = Expect(hex);
      SCOPED_TRACE(hex);
      std::snprintf(hex, sizeof hex, "%02X 03 02 00 06", station);
      const ByteArray reply = Frame(hex);
      EXPECT_FALSE(FindReply(expected, request)) << "the echo alone";
      const auto found = FindReply(expected, Join(request, reply));
      ASSERT_TRUE(found);
      EXPECT_EQ(found->offset, 8U);
      EXPECT_EQ(found->length, 7U);
      EXPECT_EQ(EchoLength(expected, Join(request, reply)), 8U);
      EXPECT_EQ(EchoLength(expected, ByteArray(request.begin(), request.begin() + 3)), 3U) << "the echo so far";
      EXPECT_EQ(EchoLength(expected, reply), 0U) << "an answer sharing the echo's first bytes";
      EXPECT_EQ(FindReply(expected, reply)->offset, 0U);
    }
  }
  // The module's copy answers a write of one register, echoed or not; a refusal behind
  // the echo is the refusal.
  const auto write = Expect("01 06 01 F4 FF FB");
  const ByteArray copy = Frame("01 06 01 F4 FF FB");
  EXPECT_EQ(FindReply(write, Join(copy, copy))->offset, 8U);
  EXPECT_EQ(FindReply(write, Join(copy, Bytes("00 11")))->offset, 0U);
  const auto refused = FindReply(write, Join(copy, Frame("01 86 03")));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->exception);
}

// A take that holds no answer yet may be the start of one: the rest is waited for.
TEST(ReplyFrame, TheBeginningOfAnAnswerIsKnown) {
  const ByteArray allTemps = Frame("01 03 10 00 FD 01 00 00 10 00 20 00 30 00 40 00 50 00 60");
  const ByteArray echo = Frame("01 03 00 28 00 08");
  struct Case {
    const char* name;
    ByteArray take;
    bool begins;
  };
  const Case cases[] = {
      {"station alone", Bytes("01"), true},
      {"header", Bytes("01 03 10"), true},
      {"all but the last byte", ByteArray(allTemps.begin(), allTemps.end() - 1), true},
      {"the echo", echo, true},
      {"the echo so far", ByteArray(echo.begin(), echo.begin() + 5), true},
      {"the echo and the header", Join(echo, Bytes("01 03 10")), true},
      {"an exception's start", Bytes("01 83"), true},
      {"a whole exception with a bad CRC", Bytes("01 83 02 00 00"), false},
      {"another station", Bytes("07 03 10"), false},
      {"another function", Bytes("01 04"), false},
      {"a count not asked", Bytes("01 03 02 00"), false},
      {"noise first", Bytes("5A 01 03"), false},
      {"a whole frame with a bad CRC", Join(ByteArray(allTemps.begin(), allTemps.end() - 1), Bytes("00")), false},
  };
  for (const auto& c : cases) EXPECT_EQ(BeginsAnswer(Expect("01 03 00 28 00 08"), c.take), c.begins) << c.name;
  EXPECT_TRUE(BeginsAnswer(Expect("00 03 00 28 00 08"), Bytes("07 03"))) << "any station answers station 0";
}

// A late answer to one request would pass for an answer to another of the same function
// that the same station may answer.
TEST(ReplyFrame, WhichAnswersCouldBeTakenForAnother) {
  EXPECT_TRUE(CouldAnswerBoth(Expect("01 03 01 F4 00 08"), Expect("01 03 02 58 00 08")));
  EXPECT_TRUE(CouldAnswerBoth(Expect("01 03 00 28 00 01"), Expect("01 03 00 28 00 08"))) << "an exception fits both";
  EXPECT_TRUE(CouldAnswerBoth(Expect("00 03 00 28 00 01"), Expect("05 03 00 28 00 01")));
  EXPECT_TRUE(CouldAnswerBoth(Expect("05 03 00 28 00 01"), Expect("00 03 00 28 00 01")));
  EXPECT_FALSE(CouldAnswerBoth(Expect("01 03 00 28 00 01"), Expect("02 03 00 28 00 01")));
  EXPECT_FALSE(CouldAnswerBoth(Expect("01 03 00 28 00 01"), Expect("01 06 00 1E 00 01")));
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
