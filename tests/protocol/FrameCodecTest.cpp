// Request text to bytes, CRC placement, reply check and hex dumps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "protocol/Module1.h"

namespace tq70::Module1 {
namespace {

using ::testing::HasSubstr;

// Builds bytes from a string's characters, so "123456789" becomes the nine ASCII codes that are
// the usual CRC-16/MODBUS check input; its known CRC 0x4B37 appears below split as low byte 0x37
// and high byte 0x4B.
ByteArray Ascii(const std::string& s) { return ByteArray(s.begin(), s.end()); }

struct FrameCase {
  const char* command;
  ByteArray frame;
};

// The last two bytes of each expected frame are the CRC of the six before them, low byte first;
// for example, 04 02 stands for the value 0x0204.
TEST(MakeFrame, AppendsCrcLowByteFirst) {
  const FrameCase cases[] = {
      {"01 03 00 28 00 01", {0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02}},
      {"00 03 00 00 00 05", {0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18}},
      {"01 03 00 28 00 08", {0x01, 0x03, 0x00, 0x28, 0x00, 0x08, 0xC4, 0x04}},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeFrame(c.command), c.frame) << c.command;
}

struct CrcCase {
  const char* name;
  ByteArray data;
  std::int16_t nums;
  std::uint8_t crcL;
  std::uint8_t crcH;
};

// Only the first nums bytes are hashed. A zero or negative count, or an empty array, leaves the
// start value 0xFFFF, which gives FF FF. A count past the end is clamped to the array size, so
// {0x01} with 500 gives the same result as the single-byte case.
TEST(GetCRC, WorkedExamplesAndCounts) {
  const CrcCase cases[] = {
      {"check string", Ascii("123456789"), 9, 0x37, 0x4B},
      {"single byte", {0x01}, 1, 0x7E, 0x80},
      {"prefix only", {0x01, 0xAA, 0xBB}, 1, 0x7E, 0x80},
      {"no bytes", {0x01, 0x02}, 0, 0xFF, 0xFF},
      {"negative count", {0x01, 0x02}, -5, 0xFF, 0xFF},
      {"empty array", {}, 3, 0xFF, 0xFF},
      {"count past the end is clamped", {0x01}, 500, 0x7E, 0x80},
  };
  for (const auto& c : cases) {
    std::uint8_t crcL = 0;
    std::uint8_t crcH = 0;
    GetCRC(c.data, c.nums, crcL, crcH);
    EXPECT_EQ(crcL, c.crcL) << c.name;
    EXPECT_EQ(crcH, c.crcH) << c.name;
  }
}

struct CheckCase {
  const char* name;
  ByteArray reply;
  std::int16_t nums;
  bool valid;
};

// A reply passes when the two bytes ending its counted part are the CRC of the bytes before them,
// low byte first. At least one data byte is needed, so FF FF alone fails even though it is the CRC
// of nothing. A count of 3 on four bytes checks only the first three, and 300 is clamped to 7.
TEST(CheckCRC, AcceptsOnlyRepliesEndingInTheirCrc) {
  const ByteArray reply = {0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0xC5};
  const CheckCase cases[] = {
      {"good reply", reply, 7, true},
      {"bad CRC high byte", {0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0xC6}, 7, false},
      {"CRC bytes swapped", {0x01, 0x03, 0x02, 0x00, 0xFD, 0xC5, 0x79}, 7, false},
      {"three bytes, CRC of the first", {0x01, 0x7E, 0x80}, 3, true},
      {"two bytes", {0x7E, 0x80}, 2, false},
      {"CRC of nothing is still too short", {0xFF, 0xFF}, 2, false},
      {"empty", {}, 0, false},
      {"negative count", reply, -1, false},
      {"count shorter than the array", {0x01, 0x7E, 0x80, 0x55}, 3, true},
      {"count past the end is clamped", reply, 300, true},
      {"count past a short array", {0x7E, 0x80}, 3, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckCRC(c.reply, c.nums), c.valid) << c.name;
}

// Each byte becomes two upper-case digits with one blank between bytes and none at the end.
TEST(GetHEXString, TwoUpperCaseDigitsJoinedBySingleBlanks) {
  EXPECT_EQ(GetHEXString({1, 3, 0, 40, 253}), "01 03 00 28 FD");
  EXPECT_EQ(GetHEXString({10}), "0A");
  EXPECT_EQ(GetHEXString({0xFF, 0x00, 0xab}), "FF 00 AB");
  EXPECT_EQ(GetHEXString({}), "");
}

struct ParseCase {
  const char* text;
  ByteArray bytes;
};

// Blanks at the ends are ignored and digits may be either case. One-digit values are accepted. The
// separator is a parameter, so ", " also works.
TEST(GetByteArrForHexString, AcceptsWellFormedText) {
  const ParseCase cases[] = {
      {"01 03 00 28 00 01", {0x01, 0x03, 0x00, 0x28, 0x00, 0x01}},
      {" 01 03", {0x01, 0x03}},
      {"  01 03   ", {0x01, 0x03}},
      {"Fb 5a", {0xFB, 0x5A}},
      {"fB A5 ff", {0xFB, 0xA5, 0xFF}},
      {"5", {0x05}},
      {"0 1 F", {0x00, 0x01, 0x0F}},
  };
  for (const auto& c : cases) EXPECT_EQ(GetByteArrForHexString(c.text, " "), c.bytes) << '"' << c.text << '"';
  EXPECT_EQ(GetByteArrForHexString("01, 3a", ", "), (ByteArray{0x01, 0x3A}));
}

struct BadTextCase {
  const char* text;
  const char* named;  // what the message must point at
};

// A tab is not a separator and neither a "0x" prefix nor a sign is accepted, so each of those
// texts is refused as one value.
TEST(GetByteArrForHexString, RefusesMalformedTextNamingTheFault) {
  const BadTextCase cases[] = {
      {"", "no value"},
      {"    ", "no value"},
      {"01  03", "value 2: empty"},
      {"01 1G", "value 2: \"1G\" is not a hexadecimal number"},
      {"01 100", "\"100\" exceeds FF"},
      {"01 03\t", "\"03\t\""},
      {"\t01", "\"\t01\""},
      {"0x10", "\"0x10\""},
      {"-1", "\"-1\""},
      {"01,03", "\"01,03\""},
  };
  for (const auto& c : cases) {
    try {
      GetByteArrForHexString(c.text, " ");
      ADD_FAILURE() << "accepted \"" << c.text << '"';
    } catch (const HexTextError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.named)) << '"' << c.text << '"';
    }
    // MakeFrame throws the same error for every case, so it parses text by the same rules.
    EXPECT_THROW(MakeFrame(c.text), HexTextError) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace tq70::Module1
