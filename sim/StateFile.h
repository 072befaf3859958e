#pragma once
// The settings file of --state: simple "key=value" lines (address, baud, parity, stop,
// offset1..offset8, type1..type8). A missing file or a bad line never stops the program:
// what is missing or wrong falls back to the defaults, with a warning.
#include <string>
#include <string_view>
#include <vector>

#include "SimModule.h"

namespace tq70::sim {

struct StateLoad {
  ModuleSettings settings;
  std::vector<std::string> warnings;
  // False when the file exists but is not a state file (or cannot be read): it is left
  // as it is and nothing is saved to it.
  bool writable = true;
};

StateLoad ParseState(std::string_view text, const ModuleSettings& defaults);
StateLoad LoadState(const std::string& path, const ModuleSettings& defaults);

std::string FormatState(const ModuleSettings& settings);
// Replaces the file in one step (temporary file, then rename). Empty on success, else why not.
std::string SaveState(const std::string& path, const ModuleSettings& settings);

}  // namespace tq70::sim
