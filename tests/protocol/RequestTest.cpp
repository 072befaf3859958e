// The typed request: its frame byte for byte, and for every request of the register map
// the same bytes as the old console's HexCommand of it (its stored tails, lower-case
// digits included, the station prefix and the value pieces) framed by MakeFrame.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/Codings.h"
#include "protocol/Module1.h"
#include "protocol/RegisterMap.h"
#include "protocol/Request.h"
#include "tq70_build_config.h"

namespace tq70::Module1 {
namespace {

std::string Hex(const ByteArray& bytes) { return GetHEXString(bytes); }

TEST(Request, FramesByteForByte) {
  struct {
    const char* name;
    Request request;
    const char* frame;
  } cases[] = {
      {"read CH1", {1, 0x03, 0x0028, 1, {}}, "01 03 00 28 00 01 04 02"},
      {"the probe", {0, 0x03, 0x0000, 5, {}}, "00 03 00 00 00 05 84 18"},
      {"read all temperatures", {1, 0x03, 0x0028, 8, {}}, "01 03 00 28 00 08 C4 04"},
      {"write one register", {1, 0x06, 0x001E, 0, {0x012C}}, "01 06 00 1E 01 2C E9 81"},
      {"write all offsets", {1, 0x10, 0x01F4, 0, {0x000A, 0, 0, 0, 0, 0, 0, 0xFFFB}},
       "01 10 01 F4 00 08 10 00 0A 00 00 00 00 00 00 00 00 00 00 00 00 FF FB 26 09"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(FrameOf(c.request)), c.frame) << c.name;
}

// The old console's worked examples, from the boxes' texts to the bytes.
TEST(Request, WorkedExamplesByteForByte) {
  const std::uint8_t station = StationByte("1").value;
  EXPECT_EQ(Hex(FrameOf(RequestOf(station, Req::TempRead, 1))), Hex(MakeFrame("01 03 00 28 00 01")));
  EXPECT_EQ(Hex(FrameOf(RequestOf(station, Req::OffsetWrite, 8, {EncodeOffset("-0.5").value}))),
            Hex(MakeFrame("01 06 01 Fb FF FB")));
  EXPECT_EQ(Hex(FrameOf(RequestOf(station, Req::TypeWrite, 3, {3}))), Hex(MakeFrame("01 06 02 5a 00 03")));
  EXPECT_EQ(Hex(FrameOf(RequestOf(station, Req::AllTypesWrite, 0, {0, 1, 2, 3, 4, 5, 6, 7}))),
            Hex(MakeFrame("01 10 02 58 00 08 10 00 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07")));
}

// A block write carries exactly the sixteen value bytes its byte count announces.
TEST(Request, BlockWritesCarrySixteenValueBytes) {
  std::vector<std::uint16_t> offsets;
  for (int ch = 1; ch <= 8; ++ch) offsets.push_back(EncodeOffset(std::to_string(ch)).value);
  const ByteArray frame = FrameOf(RequestOf(1, Req::AllOffsetsWrite, 0, offsets));
  ASSERT_EQ(frame.size(), 7U + 16U + 2U);
  EXPECT_EQ(frame[6], 16);
  EXPECT_EQ(frame[7 + 2 * 7 + 1], 80);  // channel 8: 8.0 -> 80 tenths
  EXPECT_TRUE(CheckCRC(frame, static_cast<std::int16_t>(frame.size())));
}

TEST(Request, RequestsNoRuleMakesAreRefused) {
  const Request refused[] = {
      {1, 0x03, 0x0028, 1, {5}},      // a read with a value
      {1, 0x06, 0x001E, 0, {}},       // a write without one
      {1, 0x06, 0x001E, 0, {1, 2}},   // a single write with two
      {1, 0x10, 0x01F4, 0, {}},       // a block write of nothing
      {1, 0x04, 0x0028, 1, {}},       // a function we never send
      {1, 0x10, 0x01F4, 0, std::vector<std::uint16_t>(124)},
  };
  for (const Request& r : refused) EXPECT_THROW(FrameOf(r), std::invalid_argument) << int{r.function};
  EXPECT_EQ(FrameOf({1, 0x10, 0x01F4, 0, std::vector<std::uint16_t>(123)}).size(), 7U + 246U + 2U);
  EXPECT_THROW(RequestOf(1, Req::TempRead, 1, {5}), std::invalid_argument);
  EXPECT_THROW(RequestOf(1, Req::OffsetWrite, 1), std::invalid_argument);
  EXPECT_THROW(RequestOf(1, Req::AllOffsetsWrite, 0, {1, 2, 3}), std::invalid_argument);
  EXPECT_THROW(RequestOf(1, Req::TempRead, 9), std::out_of_range);
}

// How the old console writes a value after a write tail.
enum class Piece { None, HighLow, Code };

struct OldTail {
  Req kind;
  int channel;
  std::string tail;  // as the console stores it
  Piece piece;
};

// The old console's request tails, exactly as it stores them.
std::vector<OldTail> OldTails() {
  struct OldChannelTails {
    const char* temp;
    const char* offsetRead;
    const char* offsetWrite;
    const char* typeRead;
    const char* typeWrite;
  };
  static const OldChannelTails kChannels[8] = {
      {" 03 00 28 00 01", " 03 01 F4 00 01", " 06 01 F4 ", " 03 02 58 00 01", " 06 02 58 00 "},
      {" 03 00 29 00 01", " 03 01 F5 00 01", " 06 01 F5 ", " 03 02 59 00 01", " 06 02 59 00 "},
      {" 03 00 2A 00 01", " 03 01 F6 00 01", " 06 01 F6 ", " 03 02 5a 00 01", " 06 02 5a 00 "},
      {" 03 00 2B 00 01", " 03 01 F7 00 01", " 06 01 F7 ", " 03 02 5b 00 01", " 06 02 5b 00 "},
      {" 03 00 2C 00 01", " 03 01 F8 00 01", " 06 01 F8 ", " 03 02 5c 00 01", " 06 02 5c 00 "},
      {" 03 00 2D 00 01", " 03 01 F9 00 01", " 06 01 F9 ", " 03 02 5d 00 01", " 06 02 5d 00 "},
      {" 03 00 2E 00 01", " 03 01 Fa 00 01", " 06 01 Fa ", " 03 02 5e 00 01", " 06 02 5e 00 "},
      {" 03 00 2F 00 01", " 03 01 Fb 00 01", " 06 01 Fb ", " 03 02 5f 00 01", " 06 02 5f 00 "},
  };
  std::vector<OldTail> tails;
  for (int ch = 1; ch <= 8; ++ch) {
    const OldChannelTails& t = kChannels[ch - 1];
    tails.push_back({Req::TempRead, ch, t.temp, Piece::None});
    tails.push_back({Req::OffsetRead, ch, t.offsetRead, Piece::None});
    tails.push_back({Req::OffsetWrite, ch, t.offsetWrite, Piece::HighLow});
    tails.push_back({Req::TypeRead, ch, t.typeRead, Piece::None});
    tails.push_back({Req::TypeWrite, ch, t.typeWrite, Piece::Code});
  }
  char restart[32];
  std::snprintf(restart, sizeof restart, " 06 00 25 %02X %02X", build::kRestartCode >> 8, build::kRestartCode & 0xFF);
  const std::vector<OldTail> module = {
      {Req::StationRead, 0, " 03 00 1E 00 01", Piece::None},
      {Req::StationWrite, 0, " 06 00 1E ", Piece::HighLow},
      {Req::BaudRead, 0, " 03 00 1F 00 01", Piece::None},
      {Req::BaudWrite, 0, " 06 00 1F 00 ", Piece::Code},
      {Req::ModuleTempRead, 0, " 03 00 20 00 01", Piece::None},
      {Req::IdRead, 0, " 03 00 21 00 01", Piece::None},
      {Req::StopRead, 0, " 03 00 22 00 01", Piece::None},
      {Req::StopWrite, 0, " 06 00 22 00 ", Piece::Code},
      {Req::ParityRead, 0, " 03 00 23 00 01", Piece::None},
      {Req::ParityWrite, 0, " 06 00 23 00 ", Piece::Code},
      {Req::Restart, 0, restart, Piece::None},
      {Req::AllTempsRead, 0, " 03 00 28 00 08", Piece::None},
      {Req::AllOffsetsRead, 0, " 03 01 F4 00 08", Piece::None},
      {Req::AllTypesRead, 0, " 03 02 58 00 08", Piece::None},
      {Req::AllOffsetsWrite, 0, " 10 01 F4 00 08 10 ", Piece::HighLow},  // channels joined by " "
      {Req::AllTypesWrite, 0, " 10 02 58 00 08 10 00 ", Piece::Code},     // codes joined by " 00 "
      {Req::Probe, 0, "00 03 00 00 00 05", Piece::None},                 // the whole HexCommand
  };
  tails.insert(tails.end(), module.begin(), module.end());
  return tails;
}

// The two-digit form: the number's low byte in upper-case hex.
std::string TwoDigits(unsigned n) {
  char b[3];
  std::snprintf(b, sizeof b, "%02X", n & 0xFFU);
  return b;
}

std::string OldValuePieces(Piece piece, const std::vector<std::uint16_t>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (piece == Piece::HighLow) text += (i == 0 ? "" : " ") + TwoDigits(words[i] >> 8) + " " + TwoDigits(words[i]);
    if (piece == Piece::Code) text += (i == 0 ? "" : " 00 ") + TwoDigits(words[i]);
  }
  return text;
}

// The old console's HexCommand: station prefix, tail, value pieces.
std::string OldHexCommand(std::uint8_t station, const OldTail& t, const std::vector<std::uint16_t>& words) {
  if (t.kind == Req::Probe) return t.tail;
  return TwoDigits(station) + t.tail + OldValuePieces(t.piece, words);
}

// Values a write of the kind takes: any 16-bit word after "HH LL", a code after " 00 ".
std::vector<std::vector<std::uint16_t>> Samples(const OldTail& t) {
  const RequestRow& row = Row(t.kind, t.channel);
  if (t.piece == Piece::None) return {{}};
  const std::vector<std::uint16_t> single =
      t.piece == Piece::HighLow ? std::vector<std::uint16_t>{0x0000, 0x0001, 0x012C, 0x7FFF, 0x8000, 0xFFFB, 0xFFFF}
                                : std::vector<std::uint16_t>{0x0000, 0x0003, 0x000B, 0x00FF};
  std::vector<std::vector<std::uint16_t>> samples;
  if (row.count == 1) {
    for (const std::uint16_t w : single) samples.push_back({w});
    return samples;
  }
  for (std::size_t shift = 0; shift < single.size(); ++shift) {
    std::vector<std::uint16_t> block;
    for (std::size_t i = 0; i < row.count; ++i) block.push_back(single[(i + shift) % single.size()]);
    samples.push_back(block);
  }
  return samples;
}

TEST(Request, EveryRequestIsTheOldConsolesHexCommandByteForByte) {
  const std::vector<OldTail> tails = OldTails();
  ASSERT_EQ(tails.size(), RegisterMap().size()) << "a row of the map has no old tail here, or the reverse";
  for (const OldTail& t : tails) {
    for (const int station : {0x00, 0x01, 0x2C, 0xF7, 0xFF}) {
      for (const auto& words : Samples(t)) {
        const auto to = static_cast<std::uint8_t>(t.kind == Req::Probe ? 0 : station);
        const std::string text = OldHexCommand(to, t, words);
        EXPECT_EQ(Hex(FrameOf(RequestOf(to, t.kind, t.channel, words))), Hex(MakeFrame(text))) << '"' << text << '"';
      }
    }
  }
}

}  // namespace
}  // namespace tq70::Module1
