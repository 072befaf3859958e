/*
 * Reads and writes the stored settings as key=value text, with one table built in Keys driving
 * both directions. ParseState checks each line against a key's range and extra rule and sets the
 * field through it. FormatState and FormatBusState write every key, in table order, through its
 * getter. LoadState checks the file, cuts out one "[module S]" section when asked, parses it and
 * prefixes each warning with the path. SaveStateText writes a temporary file beside the target and
 * renames it over the target.
 */
#include "StateFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace tq70::sim {
namespace {

// One key of the file: how to check its value and where it goes.
struct Key {
  std::string name;
  // Inclusive bounds on the parsed value; a value outside them never reaches set.
  long min;
  long max;
  std::function<long(const ModuleSettings&)> get;
  std::function<void(ModuleSettings&, long)> set;
  bool (*accept)(long) = nullptr;  // extra rule beyond the range
};

// Built once on first use; this order is the order of lines in every written file.
const std::vector<Key>& Keys() {
  static const std::vector<Key> keys = [] {
    std::vector<Key> list{
        {"address", 1, kMaxStation, [](const ModuleSettings& s) { return long{s.address}; },
         [](ModuleSettings& s, long v) { s.address = static_cast<std::uint16_t>(v); }},
        {"baud", 0, static_cast<long>(kBaudRates.size()) - 1,
         [](const ModuleSettings& s) { return long{s.line.baudCode}; },
         [](ModuleSettings& s, long v) { s.line.baudCode = static_cast<std::uint16_t>(v); },
         [](long v) { return IsSupportedBaudCode(static_cast<std::uint16_t>(v)); }},
        {"parity", 0, kParityCodes - 1, [](const ModuleSettings& s) { return long{s.line.parityCode}; },
         [](ModuleSettings& s, long v) { s.line.parityCode = static_cast<std::uint16_t>(v); }},
        {"stop", 0, kStopCodes - 1, [](const ModuleSettings& s) { return long{s.line.stopCode}; },
         [](ModuleSettings& s, long v) { s.line.stopCode = static_cast<std::uint16_t>(v); }},
    };
    // Channel c is stored at index c but named from 1, so offsets[0] is written as offset1.
    for (std::size_t c = 0; c < kChannels; ++c) {
      list.push_back({"offset" + std::to_string(c + 1), -32768, 32767,
                      [c](const ModuleSettings& s) { return long{s.offsets[c]}; },
                      [c](ModuleSettings& s, long v) { s.offsets[c] = static_cast<std::int16_t>(v); }});
    }
    for (std::size_t c = 0; c < kChannels; ++c) {
      list.push_back({"type" + std::to_string(c + 1), 0, kSensorTypes - 1,
                      [c](const ModuleSettings& s) { return long{s.types[c]}; },
                      [c](ModuleSettings& s, long v) { s.types[c] = static_cast<std::uint16_t>(v); }});
    }
    return list;
  }();
  return keys;
}

// Strips spaces, tabs and carriage returns from both ends, so CRLF files parse like LF ones; an
// all-blank line gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

StateLoad ParseState(std::string_view text, const ModuleSettings& defaults) {
  // Starts from the defaults, so a key absent from the text keeps its default, and a key given
  // twice takes its last valid value.
  StateLoad load{defaults, {}, true};
  int lineNumber = 0;
  bool sawContent = false;
  bool sawKey = false;
  std::istringstream lines{std::string(text)};
  for (std::string raw; std::getline(lines, raw);) {
    ++lineNumber;
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') continue;
    sawContent = true;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      load.warnings.push_back(where + "not a key=value line, ignored");
      continue;
    }
    const std::string_view name = Trim(line.substr(0, equals));
    const std::string_view valueText = Trim(line.substr(equals + 1));
    const Key* key = nullptr;
    for (const Key& candidate : Keys())
      if (candidate.name == name) key = &candidate;
    if (key == nullptr) {
      load.warnings.push_back(where + "unknown key \"" + std::string(name) + "\", ignored");
      continue;
    }
    sawKey = true;
    long value = 0;
    // from_chars takes an optional minus but no plus sign, and the whole value must be consumed.
    // So "5x", "+5" and an empty value are refused, as is "300" for address because it exceeds
    // 247.
    const auto [end, error] = std::from_chars(valueText.data(), valueText.data() + valueText.size(), value);
    if (error != std::errc{} || end != valueText.data() + valueText.size() || value < key->min ||
        value > key->max || (key->accept != nullptr && !key->accept(value))) {
      load.warnings.push_back(where + "invalid value \"" + std::string(valueText) + "\" for " + key->name +
                              ", default " + std::to_string(key->get(defaults)) + " kept");
      continue;
    }
    key->set(load.settings, value);
  }
  // Text that has lines but no known key, such as another program's file, counts as foreign: the
  // settings go back to the defaults and writable is cleared so the file is never overwritten.
  // Empty or comment-only text stays writable.
  if (sawContent && !sawKey) {
    load.settings = defaults;
    load.writable = false;
    load.warnings.push_back("not a tq70-sim state file; starting from the defaults and leaving it untouched");
  }
  return load;
}

std::string SectionName(std::uint16_t station) { return "module " + std::to_string(station); }

// A header line switches collection: an exact "[module 5]" turns it on and any other header turns
// it off, so lines before the first header belong to no section. Lines are kept untrimmed, and a
// section repeated later is appended.
std::string SectionText(std::string_view text, const std::string& name) {
  std::string section;
  bool inside = false;
  std::istringstream lines{std::string(text)};
  for (std::string raw; std::getline(lines, raw);) {
    const std::string_view line = Trim(raw);
    if (!line.empty() && line.front() == '[') {
      inside = line == "[" + name + "]";
      continue;
    }
    if (inside) section += raw + "\n";
  }
  return section;
}

StateLoad LoadState(const std::string& path, const ModuleSettings& defaults, const std::string& section) {
  // A missing file is not an error: the defaults are returned with writable true, so the first
  // save creates the file.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 && errno == ENOENT)
    return StateLoad{
        defaults, {"state file " + path + " does not exist yet; starting from the defaults"}, true};
  std::ifstream file(path, std::ios::binary);
  // Any other stat failure leaves st_mode zero, so it fails S_ISREG here just as a directory or
  // device does, and such a path is never saved to.
  if (!S_ISREG(info.st_mode) || !file) {
    return StateLoad{
        defaults, {"cannot read state file " + path + "; starting from the defaults, not saving"}, false};
  }
  std::ostringstream text;
  text << file.rdbuf();
  // When a section is asked for and the file lacks it, the text parses as empty, which gives the
  // defaults and stays writable.
  StateLoad load = ParseState(section.empty() ? text.str() : SectionText(text.str(), section), defaults);
  const std::string where = "state file " + path + (section.empty() ? "" : " [" + section + "]");
  for (std::string& warning : load.warnings) warning = where + ": " + warning;
  return load;
}

std::string FormatState(const ModuleSettings& settings) {
  std::string text = "# tq70-sim state: the simulated module's stored settings\n";
  for (const Key& key : Keys()) text += key.name + "=" + std::to_string(key.get(settings)) + "\n";
  return text;
}

std::string FormatBusState(const std::vector<std::pair<std::uint16_t, ModuleSettings>>& modules) {
  std::string text = "# tq70-sim state: the stored settings of each simulated module on the line\n";
  for (const auto& [station, settings] : modules) {
    text += "[" + SectionName(station) + "]\n";
    for (const Key& key : Keys()) text += key.name + "=" + std::to_string(key.get(settings)) + "\n";
  }
  return text;
}

std::string SaveState(const std::string& path, const ModuleSettings& settings) {
  return SaveStateText(path, FormatState(settings));
}

std::string SaveStateText(const std::string& path, const std::string& text) {
  // The temporary file sits beside the target, so the rename replaces path in one step and readers
  // see either the old file or the new one.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text;
    file.flush();
    // The flush makes a failed write show in the stream state, and the block closes the file
    // before the rename.
    if (!file) return "cannot write " + temporary;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::remove(temporary.c_str());
    return "cannot replace " + path + ": " + reason;
  }
  return {};
}

}  // namespace tq70::sim
