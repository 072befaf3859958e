#pragma once
// The simulated TQ70: its holding registers, what each register accepts, and the split
// between the settings stored in the module and the ones its line runs on until the next
// restart (as on a device that keeps them in non-volatile memory).
#include <array>
#include <bitset>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "LineSettings.h"
#include "TemperatureModel.h"

namespace tq70::sim {

inline constexpr int kChannels = TemperatureModel::kChannels;
inline constexpr std::int16_t kFaultValue = -2048;  // F8 00: thermocouple open or missing
inline constexpr std::uint16_t kSensorTypes = 8;    // K J R S T E B N
inline constexpr std::uint16_t kMaxStation = 247;

// Standard Modbus exception codes the module answers with.
enum class ModbusException : std::uint8_t {
  None = 0,
  IllegalFunction = 1,
  IllegalDataAddress = 2,
  IllegalDataValue = 3,
};

// Everything the module keeps across restarts.
struct ModuleSettings {
  std::uint16_t address = 1;
  ModuleLine line;
  std::array<std::int16_t, kChannels> offsets{};
  std::array<std::uint16_t, kChannels> types{};
  bool operator==(const ModuleSettings&) const = default;
};

bool IsValidStation(std::uint16_t address);  // 1..247

class SimModule {
 public:
  SimModule(const ModuleSettings& stored, std::bitset<kChannels> faults, std::uint64_t seed,
            const Probes& probes = {});

  // Function 03: fills `values` with `count` registers from `first`. Every register must
  // exist and be readable, else IllegalDataAddress and `values` is left empty.
  ModbusException Read(std::uint16_t first, std::uint16_t count, double seconds,
                       std::vector<std::uint16_t>& values);
  // Functions 06 and 16: all or nothing. Registers that do not exist or are read-only give
  // IllegalDataAddress, a value the register does not accept gives IllegalDataValue.
  ModbusException Write(std::uint16_t first, std::span<const std::uint16_t> values);

  // True once after the restart code was written; the caller restarts after replying.
  bool TakeRestartRequest();
  // The stored station address and line settings take effect; a new random identifier.
  void Restart();

  std::uint16_t ActiveAddress() const { return activeAddress_; }
  const ModuleLine& ActiveLine() const { return activeLine_; }
  const ModuleSettings& Stored() const { return stored_; }
  std::uint16_t Identifier() const { return identifier_; }

 private:
  std::uint16_t Value(std::uint16_t reg, double seconds);
  void Store(std::uint16_t reg, std::uint16_t value);

  ModuleSettings stored_;
  std::uint16_t activeAddress_;
  ModuleLine activeLine_;
  std::bitset<kChannels> faults_;
  TemperatureModel temperatures_;
  std::mt19937_64 identifiers_;
  std::uint16_t identifier_ = 0;
  bool restartRequested_ = false;
};

}  // namespace tq70::sim
