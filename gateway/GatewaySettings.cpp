/*
 * Reads the gateway's settings from a TOML file or from command-line options into a Settings whose
 * members are optionals. Everything is driven by one key table: each KeyRow names a key, points to
 * its Settings member and gives a help text. Both readers look the key up, then std::visit on the
 * member pointer picks the conversion by the optional's value type: text, whole number, number or
 * boolean. Overridden lays one Settings over another key by key. The file's line numbers are kept
 * per key, so problems can say where a value came from.
 */
#include "gateway/GatewaySettings.h"

#include <charconv>
#include <cmath>
#include <toml++/toml.h>

namespace tq70::gateway {
namespace {

using S = Settings;

// What a value of each member's kind is called in a refusal.
std::string KindText(const Member& member) {
  // The indices follow the order of Member's alternatives (text, whole number, number); any later
  // index is reported as true or false.
  switch (member.index()) {
    case 0: return "text in quotes";
    case 1: return "a whole number";
    case 2: return "a number";
    default: return "true or false";
  }
}

const KeyRow* FindKey(std::string_view name) {
  for (const KeyRow& row : Keys())
    if (row.name == name) return &row;
  return nullptr;
}

std::string KnownKeys() {
  std::string names;
  for (const KeyRow& row : Keys()) names += (names.empty() ? "" : ", ") + std::string(row.name);
  return names;
}

// A station list given as an array of numbers, as the option's text ("1,2,5").
std::optional<std::string> StationArrayText(const toml::array& array) {
  // [1, 2, 5] becomes "1,2,5", the same text as the option, so both forms are parsed alike later.
  std::string text;
  for (const toml::node& n : array) {
    const auto station = n.value<std::int64_t>();
    // One element that is not a whole number refuses the whole array.
    if (!n.is_integer() || !station) return std::nullopt;
    text += (text.empty() ? "" : ",") + std::to_string(*station);
  }
  // An empty array gives nothing, so it is refused like any other value that is not text.
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// The node's value into `settings`, or why it does not fit the key.
std::optional<std::string> Take(Settings& settings, const KeyRow& row, const toml::node& node) {
  const std::string wrong = "give " + KindText(row.member);
  return std::visit(
      [&](auto member) -> std::optional<std::string> {
        using T = typename std::remove_reference_t<decltype(settings.*member)>::value_type;
        if constexpr (std::is_same_v<T, std::string>) {
          // A station array that converts is taken as text; otherwise the value falls through to
          // the text check, whose refusal mentions lists.
          if (member == &S::stations && node.is_array())
            if (const auto text = StationArrayText(*node.as_array())) {
              settings.*member = *text;
              return std::nullopt;
            }
          if (!node.is_string()) return member == &S::stations ? wrong + ", or a list of stations [1, 2, 5]" : wrong;
          settings.*member = *node.value<std::string>();
        } else if constexpr (std::is_same_v<T, long long>) {
          if (!node.is_integer()) return wrong;
          settings.*member = *node.value<std::int64_t>();
        } else if constexpr (std::is_same_v<T, double>) {
          // is_number also accepts integers, so interval = 2 is read as 2.0.
          if (!node.is_number()) return wrong;
          settings.*member = *node.value<double>();
        } else {
          if (!node.is_boolean()) return wrong;
          settings.*member = *node.value<bool>();
        }
        return std::nullopt;
      },
      row.member);
}

}  // namespace

std::string SettingProblem::Text() const {
  // Without a place, the problem has no prefix.
  std::string text = where.empty() ? "" : where + ": ";
  if (!key.empty() && where.rfind("--", 0) != 0) text += key + ": ";
  return text + what;
}

const std::vector<KeyRow>& Keys() {
  // A function-local static, built once on the first call.
  static const std::vector<KeyRow> keys{
      {"port", &S::port, "COM<n> or a device path (tcp://HOST:PORT and rfc2217://HOST:PORT too)", true},
      {"baud", &S::baud, "the PC side's rate in bits per second", true},
      {"parity", &S::parity, "none, odd or even", true},
      {"stop", &S::stop, "stop bits, 1 or 2", true},
      {"timeout", &S::timeout, "milliseconds to wait for each reply", true},
      {"retries", &S::retries, "times a request is sent again when no reply comes", true},
      {"stations", &S::stations, "the modules polled: 1-12, 1,2,5 or scan (every station that answers a scan)"},
      {"interval", &S::interval, "seconds from the start of one poll to the next"},
      {"broker", &S::broker, "the broker: mqtt://HOST[:1883] or mqtts://HOST[:8883]"},
      {"client_id", &S::clientId, "the MQTT client id (default tq70-HOSTNAME-PORT)"},
      {"username", &S::username, "the user name given to the broker"},
      {"password", &S::password, "the password (only in the file, which others must then not read)"},
      {"password_file", &S::passwordFile, "a file whose first line is the password"},
      {"cafile", &S::caFile, "the CA certificates that sign the broker's (mqtts; default: the system's)"},
      {"cert", &S::cert, "this client's certificate, for a broker that asks for one (with key)"},
      {"key", &S::key, "the private key of cert"},
      {"tls_verify", &S::tlsVerify, "check the broker's certificate and name (true unless set false)"},
      {"qos", &S::qos, "MQTT quality of service of every reading, 0 or 1 (default 1)"},
      {"topic_prefix", &S::topicPrefix, "the topics' first levels (default tq70)"},
      {"ha_discovery", &S::haDiscovery, "publish Home Assistant discovery configs"},
      {"spool", &S::spool, "the folder that keeps the readings until the broker has them"},
      {"spool_max_mb", &S::spoolMaxMb, "the spool's bound in megabytes (default 100); the oldest go first"},
  };
  return keys;
}

std::string OptionName(std::string_view key) {
  // tls_verify is the exception; other keys map as client_id to "--client-id".
  if (key == "tls_verify") return "--no-tls-verify";
  std::string name = "--" + std::string(key);
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

int SettingsFile::LineOf(std::string_view key) const {
  for (const auto& [name, line] : lines)
    if (name == key) return line;
  // 0 means the key was not set in the file.
  return 0;
}

SettingsFile ParseSettingsFile(std::string_view text) {
  SettingsFile file;
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    // A syntax error has no key, so Text shows only its line, column and description.
    file.problems.push_back({"line " + std::to_string(at.line) + ", column " + std::to_string(at.column), "",
                             std::string(e.description())});
    return file;
  }
  for (auto&& [name, node] : table) {
    const std::string key(name.str());
    const int line = static_cast<int>(name.source().begin.line);
    const std::string where = "line " + std::to_string(line);
    // Tables are never looked up, so a section named like a key is still refused as a section.
    const KeyRow* row = node.is_table() ? nullptr : FindKey(key);
    if (row == nullptr) {
      const std::string what = node.is_table() ? "sections are not used: give every key at the top, before any [section]"
                                               : "not a key of the gateway (" + KnownKeys() + ")";
      file.problems.push_back({where, node.is_table() ? "[" + key + "]" : key, what});
      continue;
    }
    // The line is recorded even when the value is then refused, so later problems can still name
    // it.
    file.lines.emplace_back(key, line);
    if (auto why = Take(file.settings, *row, node)) file.problems.push_back({where, key, *why});
  }
  return file;
}

std::optional<SettingProblem> SetFromOption(Settings& settings, std::string_view key, const std::string& text) {
  const KeyRow* row = FindKey(key);
  const std::string option = OptionName(key);
  if (row == nullptr) return SettingProblem{option, std::string(key), "not a key of the gateway"};
  return std::visit(
      [&](auto member) -> std::optional<SettingProblem> {
        using T = typename std::remove_reference_t<decltype(settings.*member)>::value_type;
        T value{};
        if constexpr (std::is_same_v<T, std::string>) {
          value = text;
        } else if constexpr (std::is_same_v<T, bool>) {
          // Exactly "true" gives true; any other text, including an empty one, gives false.
          value = text == "true";
        } else {
          // Whole numbers and numbers must use the whole text: "2.5" for qos stops at the dot and
          // is refused.
          const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
          if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
            return SettingProblem{option + " " + text, std::string(key), "give " + KindText(row->member)};
        }
        settings.*member = value;
        return std::nullopt;
      },
      row->member);
}

Settings Overridden(Settings base, const Settings& over) {
  for (const KeyRow& row : Keys())
    std::visit(
        [&](auto member) {
          // Only the keys set in over replace base's: file baud 9600 with option baud 19200 gives
          // 19200, and an unset option keeps the file's value.
          if (over.*member) base.*member = over.*member;
        },
        row.member);
  return base;
}

}  // namespace tq70::gateway
