#pragma once
// Command-line options of tq70-sim.
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SimModule.h"

namespace tq70::sim {

struct Options {
  // Starting state; a flag that is given wins over the --state file.
  std::optional<std::uint16_t> address;
  std::optional<std::uint16_t> baudCode;
  std::optional<std::uint16_t> parityCode;
  std::optional<std::uint16_t> stopCode;
  std::bitset<kChannels> faults;
  Probes probes;  // what the thermocouples read
  std::string statePath;
  std::string linkPath;    // serve a pseudo-terminal with a symbolic link here
  std::string devicePath;  // or serve an existing serial device
  bool verbose = false;
  bool help = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the arguments were sound
};

// `args` without the program name.
ParsedOptions ParseOptions(const std::vector<std::string>& args);
std::string UsageText(const std::string& program);

// Built-in defaults, then the state file's values, then the flags that were given.
ModuleSettings ApplyFlags(ModuleSettings settings, const Options& options);

}  // namespace tq70::sim
