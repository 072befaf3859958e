/*
 * Reads the [Ports] group without Qt. ReadPortsGroup parses one file's text with ReadIniEntries
 * and keeps only the direct children of the "Ports" group. SettingsFiles lists the candidate files
 * for each platform, first one first. LoadPortMapFile merges those files so that the first file
 * holding a key wins, then feeds each key in sorted order to PortMap::SetOverride and reports the
 * ones it refuses.
 */
#include "settings/PortMapFile.h"

#include "core/WideText.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "settings/IniText.h"

namespace tq70 {
namespace {

// The trailing '/' keeps a group such as "PortsX" from matching.
constexpr std::string_view kGroup = "Ports/";
constexpr std::string_view kName = "tq70-console";

#ifdef _WIN32
// The folder names in UTF-8 whatever the code page: a user folder in Chinese stays one.
std::string Env(const wchar_t* name) {
  const wchar_t* value = ::_wgetenv(name);
  return value == nullptr ? std::string() : Narrow(value);
}

std::ifstream OpenForReading(const std::string& file) {
  return std::ifstream(std::filesystem::path(Widen(file)), std::ios::binary);
}
#else
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::ifstream OpenForReading(const std::string& file) { return std::ifstream(file, std::ios::binary); }
#endif

}  // namespace

std::vector<std::pair<std::string, std::string>> ReadPortsGroup(std::istream& in) {
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::pair<std::string, std::string>> entries;
  for (const IniEntry& entry : ReadIniEntries(all)) {
    // Keys of [General] are never filed under a group, whatever their name.
    if (entry.group.empty()) continue;
    // Group and key are joined, so a key "COM1" under [Ports] and a key "Ports/COM1" under some
    // other group end up at the same path.
    const std::string key = entry.group + "/" + entry.key;
    // The key must be longer than "Ports/", so an empty child name is skipped.
    if (key.size() <= kGroup.size() || key.compare(0, kGroup.size(), kGroup) != 0) continue;
    const std::string child = key.substr(kGroup.size());
    if (child.find('/') != std::string::npos) continue;  // a subgroup's key, not one of [Ports]
    bool replaced = false;
    // A repeated key overwrites the value in place and keeps the position of its first appearance.
    // A list value contributes its empty `text`.
    for (auto& e : entries) {
      if (e.first == child) {
        e.second = entry.value.text;
        replaced = true;
      }
    }
    if (!replaced) entries.emplace_back(child, entry.value.text);
  }
  return entries;
}

#ifdef _WIN32
std::vector<std::string> SettingsFiles() {
  const std::string name(kName);
  std::vector<std::string> files;
  for (const wchar_t* folder : {L"APPDATA", L"PROGRAMDATA"}) {
    const std::string base = Env(folder);
    if (base.empty()) continue;
    files.push_back(base + "\\" + name + "\\" + name + ".conf");
    files.push_back(base + "\\" + name + ".conf");
  }
  return files;
}

std::string UserSettingsFileShown() { return "%APPDATA%\\tq70-console\\tq70-console.conf"; }
#else
std::string UserSettingsFileShown() { return "~/.config/tq70-console/tq70-console.conf"; }

std::vector<std::string> SettingsFiles() {
  std::string user = Env("XDG_CONFIG_HOME");
  if (user.empty()) {
    const std::string home = Env("HOME");
    // Without HOME the user folder becomes "/.config".
    user = (home.empty() ? std::string("/") : home) + "/.config";
  }
  const std::string name(kName);
  return {user + "/" + name + "/" + name + ".conf", user + "/" + name + ".conf",
          "/etc/xdg/" + name + "/" + name + ".conf", "/etc/xdg/" + name + ".conf"};
}
#endif

PortMap LoadPortMapFile(const std::vector<std::string>& files, std::vector<std::string>* rejected) {
  // QSettings lists a group's keys sorted, each with the value of the first file that has it.
  std::map<std::string, std::string> merged;
  for (const std::string& file : files) {
    std::ifstream in = OpenForReading(file);
    if (!in) continue;
    // emplace never overwrites an existing key, so the first file to hold a key keeps it, and
    // std::map hands the keys back sorted.
    for (auto& [key, value] : ReadPortsGroup(in)) merged.emplace(key, value);
  }
  PortMap map;
  for (const auto& [key, value] : merged) {
    if (!map.SetOverride(key, value) && rejected != nullptr) rejected->push_back(key + "=" + value);
  }
  return map;
}

PortMap LoadUserPortMapFile(std::vector<std::string>* rejected) { return LoadPortMapFile(SettingsFiles(), rejected); }

}  // namespace tq70
