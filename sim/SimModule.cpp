/*
 * Answers holding-register reads and writes against a fixed table of register blocks, in which
 * Locate finds a register's block and position and Value and Store then read or change the
 * settings. Read and Write check every register of a request before touching any. Writes change
 * only stored_; the active address and line move to them in Restart. The constructor calls Restart
 * once, and the caller calls it again after TakeRestartRequest reports a written restart code.
 * Channel readings come from the TemperatureModel with each offset added, and a faulty channel
 * reads as kFaultValue.
 */
#include "SimModule.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "tq70_build_config.h"

namespace tq70::sim {
namespace {

enum class Kind {
  Probe,
  StationAddress,
  BaudCode,
  InternalTemperature,
  Identifier,
  StopCode,
  ParityCode,
  Restart,
  ChannelTemperature,
  Offset,
  SensorType,
};

// A run of count consecutive registers from first, all of one kind and with the same access.
struct Block {
  std::uint16_t first;
  std::uint16_t count;
  Kind kind;
  bool readable;
  bool writable;
};

// The register map. 0x0000..0x0004 exist only to answer the detection probe.
constexpr std::array<Block, 11> kMap{{
    {0x0000, 5, Kind::Probe, true, false},
    {0x001E, 1, Kind::StationAddress, true, true},
    {0x001F, 1, Kind::BaudCode, true, true},
    {0x0020, 1, Kind::InternalTemperature, true, false},
    {0x0021, 1, Kind::Identifier, true, false},
    {0x0022, 1, Kind::StopCode, true, true},
    {0x0023, 1, Kind::ParityCode, true, true},
    {0x0025, 1, Kind::Restart, false, true},
    {0x0028, kChannels, Kind::ChannelTemperature, true, false},
    {0x01F4, kChannels, Kind::Offset, true, true},
    {0x0258, kChannels, Kind::SensorType, true, true},
}};

struct Located {
  Kind kind;
  int index;  // position inside its block (the channel, from 0)
  const Block* block;
};

// Scans the blocks in order and returns the one holding reg. For example, 0x01F6 lies in the
// offset block at 0x01F4, so index is 2, the third channel. A gap such as 0x0024 gives nullopt.
std::optional<Located> Locate(std::uint16_t reg) {
  for (const Block& block : kMap)
    if (reg >= block.first && reg < block.first + block.count)
      return Located{block.kind, reg - block.first, &block};
  return std::nullopt;
}

// Write checks access first, so only writable kinds arrive here and the default branch only covers
// the read-only ones. An offset takes any word, which Store reads as signed.
bool Accepts(Kind kind, std::uint16_t value) {
  switch (kind) {
    case Kind::StationAddress:
      return IsValidStation(value);
    case Kind::BaudCode:
      return IsSupportedBaudCode(value);
    case Kind::StopCode:
      return value < kStopCodes;
    case Kind::ParityCode:
      return value < kParityCodes;
    case Kind::Restart:
      return value == build::kRestartCode;
    case Kind::SensorType:
      return value < kSensorTypes;
    case Kind::Offset:
      return true;
    default:
      return false;
  }
}

// Clamps to the signed 16-bit range and returns its two's-complement bits: kFaultValue -2048
// becomes 0xF800, and a sum of 40000 becomes 0x7FFF.
std::uint16_t Word(int value) {
  return static_cast<std::uint16_t>(std::clamp(value, -32768, 32767) & 0xFFFF);
}

}  // namespace

bool IsValidStation(std::uint16_t address) { return address >= 1 && address <= kMaxStation; }

SimModule::SimModule(const ModuleSettings& stored, std::bitset<kChannels> faults, std::uint64_t seed,
                     const Probes& probes)
    : stored_(stored),
      activeAddress_(stored.address),
      activeLine_(stored.line),
      faults_(faults),
      temperatures_(seed, probes),
      identifiers_(seed ^ 0x9E3779B97F4A7C15ULL) {
  Restart();
}

// The first loop only checks, so a refused request leaves values empty. reg is unsigned, so first
// plus count can pass 0xFFFF, and such registers count as missing. A count of zero returns None
// with no values.
ModbusException SimModule::Read(std::uint16_t first, std::uint16_t count, double seconds,
                                std::vector<std::uint16_t>& values) {
  values.clear();
  for (unsigned reg = first; reg < first + count; ++reg) {
    const auto where = reg <= 0xFFFF ? Locate(static_cast<std::uint16_t>(reg)) : std::nullopt;
    if (!where || !where->block->readable) return ModbusException::IllegalDataAddress;
  }
  for (unsigned reg = first; reg < first + count; ++reg)
    values.push_back(Value(static_cast<std::uint16_t>(reg), seconds));
  return ModbusException::None;
}

// Three passes: access for every register, then every value, then the stores. A request refused at
// either check changes nothing, and an empty span returns None.
ModbusException SimModule::Write(std::uint16_t first, std::span<const std::uint16_t> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto where = first + i <= 0xFFFF ? Locate(static_cast<std::uint16_t>(first + i)) : std::nullopt;
    if (!where || !where->block->writable) return ModbusException::IllegalDataAddress;
  }
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!Accepts(Locate(static_cast<std::uint16_t>(first + i))->kind, values[i]))
      return ModbusException::IllegalDataValue;
  for (std::size_t i = 0; i < values.size(); ++i) Store(static_cast<std::uint16_t>(first + i), values[i]);
  return ModbusException::None;
}

// Clears the flag as it reads it, so one written restart code is reported once.
bool SimModule::TakeRestartRequest() { return std::exchange(restartRequested_, false); }

void SimModule::Restart() {
  activeAddress_ = stored_.address;
  activeLine_ = stored_.line;
  identifier_ = static_cast<std::uint16_t>(identifiers_() & 0xFFFF);
  restartRequested_ = false;
}

// Settings registers report the stored values, so a written address or line shows here before a
// restart makes it active.
std::uint16_t SimModule::Value(std::uint16_t reg, double seconds) {
  const Located where = *Locate(reg);
  const auto channel = static_cast<std::size_t>(where.index);
  switch (where.kind) {
    case Kind::StationAddress:
      return stored_.address;
    case Kind::BaudCode:
      return stored_.line.baudCode;
    case Kind::StopCode:
      return stored_.line.stopCode;
    case Kind::ParityCode:
      return stored_.line.parityCode;
    case Kind::Identifier:
      return identifier_;
    case Kind::InternalTemperature:
      return Word(temperatures_.Internal(seconds));
    case Kind::Offset:
      return Word(stored_.offsets[channel]);
    case Kind::SensorType:
      return stored_.types[channel];
    case Kind::ChannelTemperature: {
      if (faults_.test(channel)) return Word(kFaultValue);
      // The offset is added as an int, so a sum beyond 16 bits is clamped by Word rather than
      // wrapped.
      const int reading = temperatures_.Channel(where.index, seconds) + stored_.offsets[channel];
      // A sound channel never reads as the fault marker, whatever its offset.
      return Word(reading == kFaultValue ? kFaultValue + 1 : reading);
    }
    case Kind::Probe:
    case Kind::Restart:
      return 0;
  }
  return 0;
}

// Only reached for registers Write has already checked, so Locate always succeeds. Writing the
// restart register only raises the request.
void SimModule::Store(std::uint16_t reg, std::uint16_t value) {
  const Located where = *Locate(reg);
  const auto channel = static_cast<std::size_t>(where.index);
  switch (where.kind) {
    case Kind::StationAddress:
      stored_.address = value;
      break;
    case Kind::BaudCode:
      stored_.line.baudCode = value;
      break;
    case Kind::StopCode:
      stored_.line.stopCode = value;
      break;
    case Kind::ParityCode:
      stored_.line.parityCode = value;
      break;
    case Kind::Offset:
      stored_.offsets[channel] = static_cast<std::int16_t>(value);
      break;
    case Kind::SensorType:
      stored_.types[channel] = value;
      break;
    case Kind::Restart:
      restartRequested_ = true;
      break;
    default:
      break;
  }
}

}  // namespace tq70::sim
