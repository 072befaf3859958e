/*
 * Builds one table of request rows from two sources, followed by fixed restart and probe rows.
 * Channel families each expand to one row per channel plus a block row, and each module register
 * gives its own rows. The table and the register list it comes from live in function-local
 * statics, and the table is made on first use. Row, NamedRead and ReadNames look things up in it,
 * and RequestOf turns a row into a Request. AppendRegisterForTests rebuilds the table, replacing
 * the vector that earlier rows and pointers refer into.
 */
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
  std::string_view name;  // the name of the block read
  Req read;
  Req write;  // == read when the registers are never written
  Req blockRead;
  Req blockWrite;  // == blockRead when the block is never written
  std::uint16_t firstReg;
  Coding coding;
};

// Channel n's register is firstReg + n - 1, so temps channel 3 reads 0x002A.
constexpr std::array<ChannelFamily, 3> kChannelFamilies{{
    {"temps", Req::TempRead, Req::TempRead, Req::AllTempsRead, Req::AllTempsRead, 0x0028, Coding::Temperature},
    {"offsets", Req::OffsetRead, Req::OffsetWrite, Req::AllOffsetsRead, Req::AllOffsetsWrite, 0x01F4, Coding::Offset},
    {"types", Req::TypeRead, Req::TypeWrite, Req::AllTypesRead, Req::AllTypesWrite, 0x0258, Coding::Type},
}};

// The module's own registers, one row each, in the order tq70ctl lists their reads.
constexpr std::array<ModuleRegister, 6> kModuleRegisters{{
    {"station", Req::StationRead, Req::StationWrite, 0x001E, Coding::Number},
    {"baud", Req::BaudRead, Req::BaudWrite, 0x001F, Coding::Baud},
    {"parity", Req::ParityRead, Req::ParityWrite, 0x0023, Coding::Parity},
    {"stop", Req::StopRead, Req::StopWrite, 0x0022, Coding::Stop},
    {"module-temp", Req::ModuleTempRead, Req::ModuleTempRead, 0x0020, Coding::Temperature},
    {"id", Req::IdRead, Req::IdRead, 0x0021, Coding::Number},
}};

constexpr std::uint16_t kRestartReg = 0x0025;
constexpr std::uint16_t kProbeCount = 5;
constexpr auto kRead = kReadHoldingRegisters;
constexpr auto kWrite = kWriteSingleRegister;
constexpr auto kWriteBlock = kWriteMultipleRegisters;

// The module registers: the table's, and any a test appended.
std::vector<ModuleRegister>& Registers() {
  // A copy of the constant table, so tests can append registers to it.
  static std::vector<ModuleRegister> registers(kModuleRegisters.begin(), kModuleRegisters.end());
  return registers;
}

std::vector<RequestRow> BuildMap() {
  std::vector<RequestRow> rows;
  for (const ChannelFamily& f : kChannelFamilies) {
    for (int ch = 1; ch <= kChannelCount; ++ch) {
      const auto reg = static_cast<std::uint16_t>(f.firstReg + ch - 1);
      // Per-channel rows get no name, so NamedRead never finds them.
      rows.push_back({f.read, ch, kRead, reg, 1, f.coding});
      if (f.write != f.read) rows.push_back({f.write, ch, kWrite, reg, 1, f.coding});
    }
  }
  for (const ModuleRegister& m : Registers()) {
    rows.push_back({m.read, 0, kRead, m.reg, 1, m.coding, m.name});
    if (m.write != m.read) rows.push_back({m.write, 0, kWrite, m.reg, 1, m.coding});
  }
  // The restart row carries its fixed word, which RequestOf supplies when the caller passes none.
  rows.push_back({Req::Restart, 0, kWrite, kRestartReg, 1, Coding::Number, {}, build::kRestartCode});
  // Blocks of all eight channels.
  for (const ChannelFamily& f : kChannelFamilies) {
    rows.push_back({f.blockRead, 0, kRead, f.firstReg, kChannelCount, f.coding, f.name});
    // A block write uses the multiple-register function, so RequestOf wants kChannelCount words
    // for it.
    if (f.blockWrite != f.blockRead) rows.push_back({f.blockWrite, 0, kWriteBlock, f.firstReg, kChannelCount, f.coding});
  }
  rows.push_back({Req::Probe, 0, kRead, 0x0000, kProbeCount});
  return rows;
}

std::vector<RequestRow>& Rows() {
  static std::vector<RequestRow> rows = BuildMap();
  return rows;
}

// Only single-channel reads and writes count; block and module kinds are not per channel, so Row
// ignores their channel.
bool IsPerChannel(Req kind) {
  for (const ChannelFamily& family : kChannelFamilies)
    if (kind == family.read || kind == family.write) return true;
  return false;
}

}  // namespace

std::span<const RequestRow> RegisterMap() { return Rows(); }

const RequestRow& Row(Req kind, int channel) {
  const bool perChannel = IsPerChannel(kind);
  if (perChannel && (channel < 1 || channel > kChannelCount))
    throw std::out_of_range("channel " + std::to_string(channel) + " is not 1 to 8");
  // For a kind that is not per channel, the first row of that kind matches, whatever channel was
  // passed.
  for (const RequestRow& row : RegisterMap())
    if (row.kind == kind && (!perChannel || row.channel == channel)) return row;
  throw std::out_of_range("no register map row for this request");
}

const RequestRow* NamedRead(std::string_view name) {
  // Write rows and channel reads have empty names, so without this check an empty name would match
  // the first such row.
  if (name.empty()) return nullptr;
  for (const RequestRow& row : RegisterMap())
    if (row.name == name) return &row;
  return nullptr;
}

std::vector<std::string_view> ReadNames() {
  std::vector<std::string_view> names;
  for (const ChannelFamily& f : kChannelFamilies) names.push_back(f.name);
  for (const ModuleRegister& m : Registers()) names.push_back(m.name);
  return names;
}

Request RequestOf(std::uint8_t station, Req kind, int channel, std::vector<std::uint16_t> words) {
  const RequestRow& row = Row(kind, channel);
  if (row.word && words.empty()) words.push_back(*row.word);
  const bool read = row.function == kReadHoldingRegisters;
  // Reads take no words and writes exactly the row's count, so a block write with 7 words throws
  // invalid_argument.
  const std::size_t wanted = read ? 0 : row.count;
  if (words.size() != wanted) throw std::invalid_argument("the request takes " + std::to_string(wanted) + " words");
  // The count field is the row's count for a read and 0 for a write, whose words give its size.
  return {station, row.function, row.reg, read ? row.count : std::uint16_t{0}, std::move(words)};
}

void AppendRegisterForTests(const ModuleRegister& row) {
  Registers().push_back(row);
  Rows() = BuildMap();
}

}  // namespace tq70::Module1
