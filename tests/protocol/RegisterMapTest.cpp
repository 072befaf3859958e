// The register map: exact tail texts, fields that agree with them, and whole requests.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include "protocol/Codings.h"
#include "protocol/Module1.h"
#include "protocol/RegisterMap.h"
#include "tq70_build_config.h"

namespace tq70::Module1 {
namespace {

struct ChannelTails {
  const char* temp;
  const char* offsetRead;
  const char* offsetWrite;
  const char* typeRead;
  const char* typeWrite;
};

// As the console stores them, lower-case digits included.
constexpr std::array<ChannelTails, 8> kChannelTails{{
    {" 03 00 28 00 01", " 03 01 F4 00 01", " 06 01 F4 ", " 03 02 58 00 01", " 06 02 58 00 "},
    {" 03 00 29 00 01", " 03 01 F5 00 01", " 06 01 F5 ", " 03 02 59 00 01", " 06 02 59 00 "},
    {" 03 00 2A 00 01", " 03 01 F6 00 01", " 06 01 F6 ", " 03 02 5a 00 01", " 06 02 5a 00 "},
    {" 03 00 2B 00 01", " 03 01 F7 00 01", " 06 01 F7 ", " 03 02 5b 00 01", " 06 02 5b 00 "},
    {" 03 00 2C 00 01", " 03 01 F8 00 01", " 06 01 F8 ", " 03 02 5c 00 01", " 06 02 5c 00 "},
    {" 03 00 2D 00 01", " 03 01 F9 00 01", " 06 01 F9 ", " 03 02 5d 00 01", " 06 02 5d 00 "},
    {" 03 00 2E 00 01", " 03 01 Fa 00 01", " 06 01 Fa ", " 03 02 5e 00 01", " 06 02 5e 00 "},
    {" 03 00 2F 00 01", " 03 01 Fb 00 01", " 06 01 Fb ", " 03 02 5f 00 01", " 06 02 5f 00 "},
}};

TEST(RegisterMap, ChannelTailsExactly) {
  for (int ch = 1; ch <= 8; ++ch) {
    const ChannelTails& t = kChannelTails[static_cast<std::size_t>(ch - 1)];
    EXPECT_EQ(Row(Req::TempRead, ch).tail, t.temp) << "channel " << ch;
    EXPECT_EQ(Row(Req::OffsetRead, ch).tail, t.offsetRead) << "channel " << ch;
    EXPECT_EQ(Row(Req::OffsetWrite, ch).tail, t.offsetWrite) << "channel " << ch;
    EXPECT_EQ(Row(Req::TypeRead, ch).tail, t.typeRead) << "channel " << ch;
    EXPECT_EQ(Row(Req::TypeWrite, ch).tail, t.typeWrite) << "channel " << ch;
  }
}

TEST(RegisterMap, ModuleBlockAndProbeTailsExactly) {
  char restart[32];
  std::snprintf(restart, sizeof restart, " 06 00 25 %02X %02X", build::kRestartCode >> 8, build::kRestartCode & 0xFF);
  const std::pair<Req, std::string> cases[] = {
      {Req::StationRead, " 03 00 1E 00 01"},
      {Req::StationWrite, " 06 00 1E "},
      {Req::BaudRead, " 03 00 1F 00 01"},
      {Req::BaudWrite, " 06 00 1F 00 "},
      {Req::ModuleTempRead, " 03 00 20 00 01"},
      {Req::IdRead, " 03 00 21 00 01"},
      {Req::StopRead, " 03 00 22 00 01"},
      {Req::StopWrite, " 06 00 22 00 "},
      {Req::ParityRead, " 03 00 23 00 01"},
      {Req::ParityWrite, " 06 00 23 00 "},
      {Req::Restart, restart},
      {Req::AllTempsRead, " 03 00 28 00 08"},
      {Req::AllOffsetsRead, " 03 01 F4 00 08"},
      {Req::AllTypesRead, " 03 02 58 00 08"},
      {Req::AllOffsetsWrite, " 10 01 F4 00 08 10 "},
      {Req::AllTypesWrite, " 10 02 58 00 08 10 00 "},
      {Req::Probe, "00 03 00 00 00 05"},
  };
  for (const auto& [kind, tail] : cases) {
    const RequestRow& row = Row(kind);
    EXPECT_EQ(row.tail, tail) << static_cast<int>(kind);
    EXPECT_EQ(row.channel, 0) << static_cast<int>(kind);
  }
}

// Each row's function, register and count, read back from its own text.
TEST(RegisterMap, FieldsAgreeWithTheTailText) {
  for (const RequestRow& row : RegisterMap()) {
    SCOPED_TRACE("tail \"" + row.tail + "\"");
    const ByteArray b = GetByteArrForHexString(row.kind == Req::Probe ? row.tail : "00" + row.tail, " ");
    ASSERT_GE(b.size(), 4U);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], row.function);
    EXPECT_EQ(b[2] * 256 + b[3], row.reg);
    switch (row.function) {
      case 0x03:
        ASSERT_EQ(b.size(), 6U);
        EXPECT_EQ(b[4] * 256 + b[5], row.count);
        break;
      case 0x06:
        EXPECT_EQ(row.count, 1);
        // Room for the value: two bytes, or one after the fixed 00 of a code write.
        EXPECT_TRUE(b.size() == 4 || (b.size() == 5 && b[4] == 0x00) || (row.kind == Req::Restart && b.size() == 6));
        break;
      case 0x10:
        ASSERT_GE(b.size(), 7U);
        EXPECT_EQ(b[4] * 256 + b[5], row.count);
        EXPECT_EQ(b[6], 2 * row.count);
        break;
      default:
        ADD_FAILURE() << "unexpected function " << int{row.function};
    }
  }
}

TEST(RegisterMap, EveryRequestOnceAndEveryChannelOnce) {
  std::map<std::pair<Req, int>, int> seen;
  for (const RequestRow& row : RegisterMap()) ++seen[{row.kind, row.channel}];
  for (const auto& [key, times] : seen) EXPECT_EQ(times, 1) << static_cast<int>(key.first) << '/' << key.second;
  for (const Req kind : {Req::TempRead, Req::OffsetRead, Req::OffsetWrite, Req::TypeRead, Req::TypeWrite}) {
    for (int ch = 1; ch <= 8; ++ch) {
      EXPECT_EQ(seen.count({kind, ch}), 1U) << static_cast<int>(kind) << '/' << ch;
      EXPECT_EQ(Row(kind, ch).channel, ch);
    }
    EXPECT_THROW(Row(kind, 0), std::out_of_range);
    EXPECT_THROW(Row(kind, 9), std::out_of_range);
  }
  EXPECT_EQ(RegisterMap().size(), 5U * 8U + 17U);
  EXPECT_EQ(&Row(Req::IdRead, 5), &Row(Req::IdRead));  // channel ignored for module rows
}

}  // namespace
}  // namespace tq70::Module1
