#include "protocol/RegisterMap.h"

#include <array>
#include <stdexcept>
#include <vector>

#include "protocol/Codings.h"
#include "protocol/ReplyFrame.h"
#include "tq70_build_config.h"

namespace tq70::Module1 {
namespace {


// A register's address as the tails spell it ("00 1E"), upper-case digits.
std::string RegText(std::uint16_t reg) { return TwoDigit(reg >> 8) + " " + TwoDigit(reg & 0xFFU); }

std::string ReadTail(std::string_view regText, std::uint16_t count) {
  return " 03 " + std::string(regText) + " " + RegText(count);
}

// One family of per-channel registers. The address texts are kept as the console has
// always sent them: the offset and type rows of channels 7-8 and 3-8 carry lower-case
// digits. The frame's bytes do not depend on the case, and the monitor shows the frame
// (upper case), not the text.
struct ChannelFamily {
  Req read;
  Req write;       // == read when the registers are never written
  Req blockWrite;  // == read when the block is never written
  std::uint16_t firstReg;
  std::array<std::string_view, kChannelCount> regText;
  // After the address: " " before "HH LL", " 00 " before a code; also what joins two
  // channels' values in the block write.
  std::string_view writeTailEnd;
};

constexpr std::array<ChannelFamily, 3> kChannelFamilies{{
    {Req::TempRead, Req::TempRead, Req::TempRead, 0x0028,
     {"00 28", "00 29", "00 2A", "00 2B", "00 2C", "00 2D", "00 2E", "00 2F"}, ""},
    {Req::OffsetRead, Req::OffsetWrite, Req::AllOffsetsWrite, 0x01F4,
     {"01 F4", "01 F5", "01 F6", "01 F7", "01 F8", "01 F9", "01 Fa", "01 Fb"}, " "},
    {Req::TypeRead, Req::TypeWrite, Req::AllTypesWrite, 0x0258,
     {"02 58", "02 59", "02 5a", "02 5b", "02 5c", "02 5d", "02 5e", "02 5f"}, " 00 "},
}};

// A read of one module register, and its single write when there is one.
struct ModuleRegister {
  Req read;
  Req write;  // == read when the register is never written
  std::uint16_t reg;
  std::string_view writeTailEnd;
};

constexpr std::array<ModuleRegister, 6> kModuleRegisters{{
    {Req::StationRead, Req::StationWrite, 0x001E, " "},
    {Req::BaudRead, Req::BaudWrite, 0x001F, " 00 "},
    {Req::ModuleTempRead, Req::ModuleTempRead, 0x0020, ""},
    {Req::IdRead, Req::IdRead, 0x0021, ""},
    {Req::StopRead, Req::StopWrite, 0x0022, " 00 "},
    {Req::ParityRead, Req::ParityWrite, 0x0023, " 00 "},
}};

constexpr std::uint16_t kRestartReg = 0x0025;
constexpr std::uint16_t kProbeCount = 5;

std::vector<RequestRow> BuildMap() {
  std::vector<RequestRow> rows;
  for (const ChannelFamily& family : kChannelFamilies) {
    for (int ch = 1; ch <= kChannelCount; ++ch) {
      const auto reg = static_cast<std::uint16_t>(family.firstReg + ch - 1);
      const std::string_view text = family.regText[static_cast<std::size_t>(ch - 1)];
      rows.push_back({family.read, ch, 0x03, reg, 1, ReadTail(text, 1)});
      if (family.write != family.read)
        rows.push_back({family.write, ch, 0x06, reg, 1, " 06 " + std::string(text) + std::string(family.writeTailEnd)});
    }
  }
  for (const ModuleRegister& m : kModuleRegisters) {
    rows.push_back({m.read, 0, 0x03, m.reg, 1, ReadTail(RegText(m.reg), 1)});
    if (m.write != m.read) rows.push_back({m.write, 0, 0x06, m.reg, 1, " 06 " + RegText(m.reg) + std::string(m.writeTailEnd)});
  }
  rows.push_back({Req::Restart, 0, 0x06, kRestartReg, 1, " 06 " + RegText(kRestartReg) + " " + RegText(build::kRestartCode),
                  build::kRestartCode});

  // Blocks of all eight channels; a block write's values follow the byte count 10 (16).
  const ChannelFamily& temps = kChannelFamilies[0];
  const ChannelFamily& offsets = kChannelFamilies[1];
  const ChannelFamily& types = kChannelFamilies[2];
  rows.push_back({Req::AllTempsRead, 0, 0x03, temps.firstReg, kChannelCount, ReadTail(temps.regText[0], kChannelCount)});
  rows.push_back({Req::AllOffsetsRead, 0, 0x03, offsets.firstReg, kChannelCount, ReadTail(offsets.regText[0], kChannelCount)});
  rows.push_back({Req::AllTypesRead, 0, 0x03, types.firstReg, kChannelCount, ReadTail(types.regText[0], kChannelCount)});
  rows.push_back({Req::AllOffsetsWrite, 0, 0x10, offsets.firstReg, kChannelCount,
                  " 10 " + std::string(offsets.regText[0]) + " " + RegText(kChannelCount) + " 10 "});
  rows.push_back({Req::AllTypesWrite, 0, 0x10, types.firstReg, kChannelCount,
                  " 10 " + std::string(types.regText[0]) + " " + RegText(kChannelCount) + " 10 00 "});

  // The detection probe is a whole HexCommand: station 0, five registers from 0.
  rows.push_back({Req::Probe, 0, 0x03, 0x0000, kProbeCount, "00" + ReadTail(RegText(0), kProbeCount)});
  return rows;
}

bool IsPerChannel(Req kind) {
  for (const ChannelFamily& family : kChannelFamilies)
    if (kind == family.read || kind == family.write) return true;
  return false;
}

}  // namespace

std::span<const RequestRow> RegisterMap() {
  static const std::vector<RequestRow> rows = BuildMap();
  return rows;
}

const RequestRow& Row(Req kind, int channel) {
  const bool perChannel = IsPerChannel(kind);
  if (perChannel && (channel < 1 || channel > kChannelCount))
    throw std::out_of_range("channel " + std::to_string(channel) + " is not 1 to 8");
  for (const RequestRow& row : RegisterMap())
    if (row.kind == kind && (!perChannel || row.channel == channel)) return row;
  throw std::out_of_range("no register map row for this request");
}

Request RequestOf(std::uint8_t station, Req kind, int channel, std::vector<std::uint16_t> words) {
  const RequestRow& row = Row(kind, channel);
  if (row.word && words.empty()) words.push_back(*row.word);
  const bool read = row.function == kReadHoldingRegisters;
  const std::size_t wanted = read ? 0 : row.count;
  if (words.size() != wanted) throw std::invalid_argument("the request takes " + std::to_string(wanted) + " words");
  return {station, row.function, row.reg, read ? row.count : std::uint16_t{0}, std::move(words)};
}

std::string_view BlockJoint(Req blockWrite) {
  for (const ChannelFamily& family : kChannelFamilies)
    if (family.blockWrite == blockWrite && family.blockWrite != family.read) return family.writeTailEnd;
  throw std::out_of_range("no block write for this request");
}

std::string Compose(std::string_view prefix, const RequestRow& row, std::string_view values) {
  std::string text;
  text.reserve(prefix.size() + row.tail.size() + values.size());
  text.append(prefix).append(row.tail).append(values);
  return text;
}

}  // namespace tq70::Module1
