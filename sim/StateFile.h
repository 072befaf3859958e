#pragma once
// The settings file of --state: simple "key=value" lines (address, baud, parity, stop,
// offset1..offset8, type1..type8). A missing file or a bad line never stops the program:
// what is missing or wrong falls back to the defaults, with a warning. Several modules on
// one line keep one section each, "[module S]" for the module that starts at station S.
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
// The whole file, or with `section` ("module 5") only the lines under "[module 5]".
StateLoad LoadState(const std::string& path, const ModuleSettings& defaults, const std::string& section = {});

// The lines under "[name]" up to the next section; empty when there is no such section.
std::string SectionText(std::string_view text, const std::string& name);
std::string SectionName(std::uint16_t station);  // "module 5"

std::string FormatState(const ModuleSettings& settings);
// One section per module, in the order given.
std::string FormatBusState(const std::vector<std::pair<std::uint16_t, ModuleSettings>>& modules);
// Replaces the file in one step (temporary file, then rename). Empty on success, else why not.
std::string SaveState(const std::string& path, const ModuleSettings& settings);
std::string SaveStateText(const std::string& path, const std::string& text);

}  // namespace tq70::sim
