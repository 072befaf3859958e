#include "settings/IniEdit.h"

#include <map>
#include <utility>
#include <vector>

#include "settings/IniText.h"

namespace tq70 {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Where the key's values and the first section of the name are in the text.
struct Places {
  std::vector<std::pair<std::size_t, std::size_t>> values;  // [from, to) of each value of the key
  std::size_t headerEnd = kNone;   // the line end of the first section's header
  std::size_t sectionEnd = kNone;  // the line end of its last logical line
};

// The end of the physical line `from` is on: a logical line cut by ';' has a comment after it.
std::size_t LineEndFrom(std::string_view data, std::size_t from) {
  while (from < data.size() && data[from] != '\n' && data[from] != '\r') ++from;
  return from;
}

Places Find(std::string_view data, std::string_view section, std::string_view key) {
  Places found;
  bool inSection = false, inFirst = false;
  std::size_t pos = IniTextStart(data);
  IniLine line;
  while (NextIniLine(data, pos, line)) {
    if (line.text.front() == '[') {
      inSection = IniSectionName(line.text) == section;
      inFirst = inSection && found.headerEnd == kNone;
      if (inFirst) found.headerEnd = found.sectionEnd = LineEndFrom(data, line.end);
      continue;
    }
    if (!inSection) continue;
    if (inFirst) found.sectionEnd = LineEndFrom(data, line.end);
    if (line.equals == kNone) continue;
    std::string_view rawKey = line.text.substr(0, line.equals);
    while (!rawKey.empty() && (rawKey.back() == ' ' || rawKey.back() == '\t')) rawKey.remove_suffix(1);
    if (UnescapeIniKey(rawKey) != key) continue;
    std::size_t from = line.start + line.equals + 1;
    while (from < line.end && (data[from] == ' ' || data[from] == '\t')) ++from;
    found.values.emplace_back(from, line.end);
  }
  return found;
}

// What QSettings makes of the text: each group's keys with the last value given.
using Meaning = std::map<std::pair<std::string, std::string>, IniValue>;
Meaning MeaningOf(std::string_view data) {
  Meaning meaning;
  for (IniEntry& e : ReadIniEntries(data)) meaning[{std::move(e.group), std::move(e.key)}] = std::move(e.value);
  return meaning;
}

std::string Replaced(std::string_view data, const std::vector<std::pair<std::size_t, std::size_t>>& values,
                     std::string_view value) {
  std::string out;
  std::size_t at = 0;
  for (const auto& [from, to] : values) {
    out.append(data.substr(at, from - at)).append(value);
    at = to;
  }
  return out.append(data.substr(at));
}

// A line of its own after position `at` (a line end or the end of the text).
std::string InsertedAt(std::string_view data, std::size_t at, std::string_view newline, std::string_view line) {
  std::string out(data.substr(0, at));
  out.append(newline).append(line);
  if (at == data.size()) out.append(newline);
  return out.append(data.substr(at));
}

std::string WithSection(std::string_view data, std::string_view newline, std::string_view section,
                        std::string_view line) {
  std::string out(data);
  if (!out.empty() && out.back() != '\n' && out.back() != '\r') out.append(newline);
  // A blank line before the new section unless the text ends with one.
  std::string_view rest = out;
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
  const std::size_t lastStart = rest.find_last_of("\r\n");
  std::string_view last = rest.substr(lastStart == kNone ? 0 : lastStart + 1);
  const bool blankBefore = out.empty() || last.find_first_not_of(" \t") == kNone ||
                           out.size() - rest.size() > newline.size();
  if (!blankBefore) out.append(newline);
  return out.append("[").append(section).append("]").append(newline).append(line).append(newline);
}

}  // namespace

std::optional<std::string> WithIniValue(std::string_view ini, std::string_view section, std::string_view key,
                                        std::string_view value) {
  const std::string_view newline = ini.find("\r\n") != kNone ? "\r\n" : "\n";
  const std::string escaped = EscapeIniValue(value);
  const std::string line = std::string(key) + "=" + escaped;
  Meaning wanted = MeaningOf(ini);
  wanted[{std::string(section), std::string(key)}] = IniValue{std::string(value), {}};

  const Places places = Find(ini, section, key);
  std::vector<std::string> tries;
  if (!places.values.empty()) {
    tries.push_back(Replaced(ini, places.values, escaped));
  } else if (places.headerEnd != kNone) {
    // At the section's end; right after its header when the last line would swallow it.
    tries.push_back(InsertedAt(ini, places.sectionEnd, newline, line));
    if (places.headerEnd != places.sectionEnd) tries.push_back(InsertedAt(ini, places.headerEnd, newline, line));
  } else {
    tries.push_back(WithSection(ini, newline, section, line));
  }
  for (std::string& text : tries)
    if (MeaningOf(text) == wanted) return std::move(text);
  return std::nullopt;
}

}  // namespace tq70
