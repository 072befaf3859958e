#pragma once
// Command-line options of tq70-sim.
#include <bitset>
#include <cstdint>
#include <map>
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
  std::bitset<kChannels> faults;  // --fault CH: on every module
  // Several modules on the one line (--stations), each starting at its own station; empty:
  // one module at --address.
  std::vector<std::uint16_t> stations;
  std::map<std::uint16_t, std::bitset<kChannels>> stationFaults;  // --fault S:CH
  Probes probes;  // what the thermocouples read
  std::string statePath;
  std::string linkPath;    // serve a pseudo-terminal with a symbolic link here
  std::string devicePath;  // or serve an existing serial device
  bool verbose = false;
  bool help = false;
  bool version = false;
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

// "1,2,5", "1-12" or "1-3,7": the stations in order, each once; empty with `error` set
// when the text names no station from 1 to 247 or names one twice.
std::vector<std::uint16_t> ParseStationList(const std::string& text, std::string& error);

// The channels in fault on the module that starts at `station`.
std::bitset<kChannels> FaultsOf(const Options& options, std::uint16_t station);

}  // namespace tq70::sim
