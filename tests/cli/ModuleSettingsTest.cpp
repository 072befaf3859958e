// The module's settings: what each face's text becomes as a register code (or why it is
// refused), and the writes composed from the codes, one channel and all eight.
#include <gtest/gtest.h>

#include "module/ModuleSettings.h"
#include "protocol/Module1.h"
#include "protocol/RegisterMap.h"

namespace tq70::test {
namespace {

using module::Setting;
using module::SettingFault;

// One row of the parse table. The code is compared only when the fault is None, so the 0 in every
// refused row is never checked.
struct ParseCase {
  Setting setting;
  const char* text;
  std::uint16_t code;
  SettingFault fault;
};

// Worked examples: Offset "-0.5" is -5 tenths, which as a 16-bit two's-complement word is 65536 -
// 5 = 65531 = 0xFFFB. "3276.7" is 32767 = 0x7FFF, the largest signed 16-bit value, so "3276.8"
// (32768) is OutOfRange. Station accepts 1 to 247 by the rows here. Parity keys are
// case-sensitive, and Stop accepts "1.0" and "2" as well as "1.5".
TEST(ModuleSettings, TextBecomesACodeOrAReason) {
  const ParseCase cases[] = {
      {Setting::Station, "1", 1, SettingFault::None},
      {Setting::Station, "247", 247, SettingFault::None},
      {Setting::Station, "0", 0, SettingFault::OutOfRange},
      {Setting::Station, "248", 0, SettingFault::OutOfRange},
      {Setting::Station, "1.0", 0, SettingFault::NotANumber},
      {Setting::Baud, "9600", 5, SettingFault::None},
      {Setting::Baud, "115200", 11, SettingFault::None},
      {Setting::Baud, "43000", 0, SettingFault::PortCannotRun},
      {Setting::Baud, "9601", 0, SettingFault::NotModuleRate},
      {Setting::Baud, "0", 0, SettingFault::NotModuleRate},
      {Setting::Parity, "even", 2, SettingFault::None},
      {Setting::Parity, "EVEN", 0, SettingFault::NotKey},
      {Setting::Stop, "1.0", 0, SettingFault::None},
      {Setting::Stop, "1.5", 1, SettingFault::None},
      {Setting::Stop, "2", 2, SettingFault::None},
      {Setting::Stop, "3", 0, SettingFault::NotKey},
      {Setting::Offset, "-0.5", 0xFFFB, SettingFault::None},
      {Setting::Offset, "3276.7", 0x7FFF, SettingFault::None},
      {Setting::Offset, "3276.8", 0, SettingFault::OutOfRange},
      {Setting::Offset, "1e3", 0, SettingFault::NotANumber},
      {Setting::Type, "n", 7, SettingFault::None},
      {Setting::Type, "KJ", 0, SettingFault::NotKey},
  };
  for (const ParseCase& c : cases) {
    const module::SettingCode got = module::ParseSetting(c.setting, c.text);
    // Streaming c.text names the failing row, since the loop gives gtest no other way to tell the
    // rows apart.
    EXPECT_EQ(got.fault, c.fault) << c.text;
    if (c.fault == SettingFault::None) {
      EXPECT_EQ(got.code, c.code) << c.text;
    }
  }
  // A list's position as a type: nothing chosen (-1) and codes past the eight letters are none.
  for (long long code : {-1LL, 8LL, 0xFFFFLL}) EXPECT_EQ(module::TypeCode(code).fault, SettingFault::NotKey) << code;
  EXPECT_EQ(module::TypeCode(7).code, 7);
  // With true the list leaves out 43000, the rate ParseSetting refuses as PortCannotRun. With
  // false it is included, so 43000 is a module rate even though the port cannot run it.
  EXPECT_EQ(module::ModuleRateList(" ", true), "1200 2400 4800 9600 19200 38400 56000 57600 115200");
  EXPECT_EQ(module::ModuleRateList(", ", false), "1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200");
}

// A code outside a list reads the same in either face's language (tq70ctl is English).
TEST(ModuleSettings, CodesOutsideTheListsReadAsTheirNumber) {
  // BaudText(5) is the inverse of parsing "9600". Codes with no entry (1 and 12 around the valid
  // 2..11 range implied by 9600 = 5 and 115200 = 11) come back as "?" and the number.
  EXPECT_EQ(module::BaudText(5), "9600");
  EXPECT_EQ(module::BaudText(1), "?1");
  EXPECT_EQ(module::BaudText(12), "?12");
  EXPECT_EQ(module::ParityText(7), "?7");
  EXPECT_EQ(module::StopText(3), "?3");
  EXPECT_EQ(module::TypeText(9), "?9");
}

// A code register's write carries the code's low byte, the high byte being 0.
TEST(ModuleSettings, ACodesWordIsItsLowByte) {
  // Only the low byte survives: 256 = 0x100 gives 0x00, 300 = 0x12C gives 0x2C, and 0xFF80 gives
  // 0x80.
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {
      {0, 0x00}, {5, 0x05}, {11, 0x0B}, {255, 0xFF}, {256, 0x00}, {300, 0x2C}, {0xFFFF, 0xFF}, {0xFF80, 0x80},
  };
  for (const auto& [code, word] : cases) {
    EXPECT_EQ(module::CodeWord(code), word) << code;
    // Every code setting (baud, parity, stop, type) goes through CodeWord, so WordOf must agree
    // with CodeWord for each of them.
    for (const Setting s : {Setting::Baud, Setting::Parity, Setting::Stop, Setting::Type}) EXPECT_EQ(module::WordOf(s, code), word);
  }
  // Offset and Station pass the whole word. Station 300 stays 0x012C, which is the "01 2C" in the
  // station frame below.
  EXPECT_EQ(module::WordOf(Setting::Offset, 0xFFFB), 0xFFFB);
  EXPECT_EQ(module::WordOf(Setting::Station, 300), 300);
}

TEST(ModuleSettings, WritesAreComposedFromTheRegisterMap) {
  // The request without its CRC, as the monitor shows it.
  auto hex = [](const module::SettingWrite& w) {
    // Station 1 is fixed here; the two bytes removed next are the CRC, so the frame must be at
    // least two bytes long.
    ByteArray frame = Module1::FrameOf(Module1::RequestOf(1, w.write, w.channel, w.words));
    frame.resize(frame.size() - 2);
    return Module1::GetHEXString(frame);
  };
  // A channel write is function 06 at base + channel - 1: offset CH8 is 0x01F4 + 7 = 0x01FB, and
  // type CH2 is 0x0258 + 1 = 0x0259.
  EXPECT_EQ(hex(module::WriteOf(Setting::Offset, 0xFFFB, 8)), "01 06 01 FB FF FB");
  EXPECT_EQ(hex(module::WriteOf(Setting::Type, 3, 2)), "01 06 02 59 00 03");
  // Station and baud take no channel; they are the single registers 0x001E and 0x001F.
  EXPECT_EQ(hex(module::WriteOf(Setting::Station, 300)), "01 06 00 1E 01 2C");
  EXPECT_EQ(hex(module::WriteOf(Setting::Baud, 5)), "01 06 00 1F 00 05");

  const std::array<std::uint16_t, 8> offsets{0, 0xFFFB, 15, 0, 0, 0, 0, 0x7FFF};
  const module::SettingWrite all = module::WriteOfAll(Setting::Offset, offsets);
  // Function 10 at 0x01F4 writes 0x0008 registers. The byte count 0x10 = 16 is two bytes for each
  // of the eight words, each sent high byte first.
  EXPECT_EQ(hex(all), "01 10 01 F4 00 08 10 00 00 FF FB 00 0F 00 00 00 00 00 00 00 00 7F FF");
  EXPECT_EQ(all.read, Module1::Req::AllOffsetsRead);
  // The write carries what a read-back should return, so a block can be checked against the very
  // words that were sent.
  EXPECT_EQ(all.expected, std::vector<std::uint16_t>(offsets.begin(), offsets.end()));
  const std::array<std::uint16_t, 8> types{7, 6, 5, 4, 3, 2, 1, 0xFFFF};
  // The last type 0xFFFF is sent as 00 FF because type words pass through CodeWord, whereas the
  // offset 0xFFFB above went out whole.
  EXPECT_EQ(hex(module::WriteOfAll(Setting::Type, types)),
            "01 10 02 58 00 08 10 00 07 00 06 00 05 00 04 00 03 00 02 00 01 00 FF");
}

}  // namespace
}  // namespace tq70::test
