#include "protocol/RegisterMap.h"

#include <array>
#include <stdexcept>
#include <string>

#include "protocol/ReplyFrame.h"
#include "tq70_build_config.h"

namespace tq70::Module1 {
namespace {

// One family of per-channel registers: channel n's is firstReg + n - 1.
struct ChannelFamily {
  Req read;
  Req write;  // == read when the registers are never written
  Req blockRead;
  Req blockWrite;  // == blockRead when the block is never written
  std::uint16_t firstReg;
};

constexpr std::array<ChannelFamily, 3> kChannelFamilies{{
    {Req::TempRead, Req::TempRead, Req::AllTempsRead, Req::AllTempsRead, 0x0028},
    {Req::OffsetRead, Req::OffsetWrite, Req::AllOffsetsRead, Req::AllOffsetsWrite, 0x01F4},
    {Req::TypeRead, Req::TypeWrite, Req::AllTypesRead, Req::AllTypesWrite, 0x0258},
}};

// A read of one module register, and its single write when there is one.
struct ModuleRegister {
  Req read;
  Req write;  // == read when the register is never written
  std::uint16_t reg;
};

constexpr std::array<ModuleRegister, 6> kModuleRegisters{{
    {Req::StationRead, Req::StationWrite, 0x001E},
    {Req::BaudRead, Req::BaudWrite, 0x001F},
    {Req::ModuleTempRead, Req::ModuleTempRead, 0x0020},
    {Req::IdRead, Req::IdRead, 0x0021},
    {Req::StopRead, Req::StopWrite, 0x0022},
    {Req::ParityRead, Req::ParityWrite, 0x0023},
}};

constexpr std::uint16_t kRestartReg = 0x0025;
constexpr std::uint16_t kProbeCount = 5;
constexpr auto kRead = kReadHoldingRegisters;
constexpr auto kWrite = kWriteSingleRegister;
constexpr auto kWriteBlock = kWriteMultipleRegisters;

std::vector<RequestRow> BuildMap() {
  std::vector<RequestRow> rows;
  for (const ChannelFamily& family : kChannelFamilies) {
    for (int ch = 1; ch <= kChannelCount; ++ch) {
      const auto reg = static_cast<std::uint16_t>(family.firstReg + ch - 1);
      rows.push_back({family.read, ch, kRead, reg, 1});
      if (family.write != family.read) rows.push_back({family.write, ch, kWrite, reg, 1});
    }
  }
  for (const ModuleRegister& m : kModuleRegisters) {
    rows.push_back({m.read, 0, kRead, m.reg, 1});
    if (m.write != m.read) rows.push_back({m.write, 0, kWrite, m.reg, 1});
  }
  rows.push_back({Req::Restart, 0, kWrite, kRestartReg, 1, build::kRestartCode});
  // Blocks of all eight channels.
  for (const ChannelFamily& family : kChannelFamilies) {
    rows.push_back({family.blockRead, 0, kRead, family.firstReg, kChannelCount});
    if (family.blockWrite != family.blockRead)
      rows.push_back({family.blockWrite, 0, kWriteBlock, family.firstReg, kChannelCount});
  }
  rows.push_back({Req::Probe, 0, kRead, 0x0000, kProbeCount});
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

}  // namespace tq70::Module1
