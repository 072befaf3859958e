#include "settings/PortMapFile.h"

#include "core/WideText.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace tq70 {
namespace {

constexpr std::string_view kGroup = "Ports/";
constexpr std::string_view kName = "tq70-console";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A key or group name as QSettings stores it: '\' for '/', %XX and %UXXXX for characters
// outside letters, digits and "-_.".
std::string UnescapeKey(std::string_view key) {
  std::string out;
  for (std::size_t i = 0; i < key.size();) {
    const char c = key[i];
    if (c == '\\') {
      out += '/';
      ++i;
      continue;
    }
    if (c != '%' || i + 1 == key.size()) {
      out += c;
      ++i;
      continue;
    }
    const bool wide = key[i + 1] == 'U';
    const std::size_t first = i + (wide ? 2 : 1), digits = wide ? 4 : 2;
    unsigned code = 0;
    bool ok = first + digits <= key.size();
    for (std::size_t k = 0; ok && k < digits; ++k) {
      const int v = HexValue(key[first + k]);
      ok = v >= 0;
      code = code * 16 + static_cast<unsigned>(v);
    }
    if (!ok) {
      out += '%';
      ++i;
      continue;
    }
    AppendUtf8(out, code);
    i = first + digits;
  }
  return out;
}

void ChopTrailingBlanks(std::string& s, std::size_t limit) {
  while (s.size() > limit && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

// A value as QSettings stores a string: quotes keep blanks and commas, backslash escapes
// (\n, \xHH, octal, \" ...), a backslash before a line end continues the line. An
// unquoted comma makes a list, which the console reads as no text at all.
std::string UnescapeValue(std::string_view text) {
  static constexpr char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                         {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
  std::string out;
  bool list = false, inQuotes = false, quoted = false;
  std::size_t i = 0, chopLimit = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    chopLimit = out.size();
  };
  skipBlanks();
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') {
      if (++i >= text.size()) break;
      const char e = text[i++];
      bool done = false;
      for (const auto& pair : kEscapes) {
        if (e == pair[0]) {
          out += pair[1];
          done = true;
          break;
        }
      }
      if (!done && (e == 'x' || (e >= '0' && e <= '7'))) {
        const unsigned base = e == 'x' ? 16 : 8;
        unsigned code = e == 'x' ? 0 : static_cast<unsigned>(e - '0');
        for (int v; i < text.size() && (v = HexValue(text[i])) >= 0 && static_cast<unsigned>(v) < base; ++i) {
          code = (code * base + static_cast<unsigned>(v)) & 0xFFFF;
        }
        AppendUtf8(out, code);
      } else if (!done && (e == '\n' || e == '\r')) {
        if (i < text.size() && (text[i] == '\n' || text[i] == '\r') && text[i] != e) ++i;
      }
      if (!done) chopLimit = out.size();
    } else if (c == '"') {
      ++i;
      quoted = true;
      inQuotes = !inQuotes;
      if (!inQuotes) skipBlanks();
    } else if (c == ',' && !inQuotes) {
      list = true;
      ++i;
      quoted = false;
      out.clear();
      skipBlanks();
    } else {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '\\' && text[j] != '"' && text[j] != ',') ++j;
      out.append(text.substr(i, j - i));
      i = j;
    }
  }
  if (!quoted) ChopTrailingBlanks(out, chopLimit);
  if (list) return {};
  // A leading '@' marks a typed value; "@@" is a text that starts with '@'.
  if (out.rfind("@@", 0) == 0) return out.substr(1);
  if (out.rfind("@ByteArray(", 0) == 0 && out.back() == ')') return out.substr(11, out.size() - 12);
  if (out == "@Invalid()") return {};
  return out;
}

struct Line {
  std::string_view text;
  std::size_t equals = std::string_view::npos;
};

// The next logical line as QSettings cuts it: blank lines and ';' comments skipped, a
// quoted value or an escaped line end carries on over line ends, an unquoted ';' ends it.
bool NextLine(std::string_view data, std::size_t& pos, Line& line) {
  std::size_t start = pos;
  while (start < data.size() && IsSpace(data[start])) ++start;
  std::size_t i = start;
  bool inQuotes = false;
  line.equals = std::string_view::npos;
  while (i < data.size()) {
    const char c = data[i++];
    if (c == '=') {
      if (!inQuotes && line.equals == std::string_view::npos) line.equals = i - 1 - start;
    } else if (c == '\n' || c == '\r') {
      if (i == start + 1) {
        ++start;
      } else if (!inQuotes) {
        --i;
        break;
      }
    } else if (c == '\\') {
      if (i < data.size()) {
        const char e = data[i++];
        if (i < data.size() && ((e == '\n' && data[i] == '\r') || (e == '\r' && data[i] == '\n'))) ++i;
      }
    } else if (c == '"') {
      inQuotes = !inQuotes;
    } else if (c == ';') {
      if (i == start + 1) {
        while (i < data.size() && data[i] != '\n' && data[i] != '\r') ++i;
        while (i < data.size() && IsSpace(data[i])) ++i;
        start = i;
      } else if (!inQuotes) {
        --i;
        break;
      }
    }
  }
  pos = i;
  line.text = data.substr(start, i - start);
  return !line.text.empty();
}

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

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
  std::string_view data = all;
  if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  std::vector<std::pair<std::string, std::string>> entries;
  std::string section;  // "" for [General], else the group's name and a '/'
  std::size_t pos = 0;
  Line line;
  while (NextLine(data, pos, line)) {
    if (line.text.front() == '[') {
      const std::size_t close = line.text.find(']');
      const std::string name =
          Trim(close == std::string_view::npos ? line.text.substr(1) : line.text.substr(1, close - 1));
      if (EqualsNoCase(name, "general")) {
        section.clear();
      } else {
        section = (EqualsNoCase(name, "%general") ? name.substr(1) : UnescapeKey(name)) + "/";
      }
      continue;
    }
    // Lines without '=' are skipped; so are keys of [General], which QSettings never
    // files under a group, whatever their name.
    if (line.equals == std::string_view::npos || section.empty()) continue;
    std::string_view rawKey = line.text.substr(0, line.equals);
    while (!rawKey.empty() && (rawKey.back() == ' ' || rawKey.back() == '\t')) rawKey.remove_suffix(1);
    const std::string key = section + UnescapeKey(rawKey);
    if (key.size() <= kGroup.size() || key.compare(0, kGroup.size(), kGroup) != 0) continue;
    const std::string child = key.substr(kGroup.size());
    if (child.find('/') != std::string::npos) continue;  // a subgroup's key, not one of [Ports]
    const std::string value = UnescapeValue(line.text.substr(line.equals + 1));
    bool replaced = false;
    for (auto& entry : entries) {
      if (entry.first == child) {
        entry.second = value;
        replaced = true;
      }
    }
    if (!replaced) entries.emplace_back(child, value);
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
