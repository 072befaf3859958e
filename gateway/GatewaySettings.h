#pragma once
// The gateway's settings as given, before they are checked: from its configuration file
// (TOML, one key a line, see docs/mqtt.md) and from the options of tq70ctl publish, the
// options overriding the file. Every key is one row of Keys(): its name in the file, its
// option (--topic-prefix for topic_prefix) and its kind. A faulty file is refused key by
// key: every problem with its line, none thrown.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tq70::gateway {

struct Settings {
  // the line (tq70ctl's own options --port, --baud, --parity, --stop, --timeout, --retries)
  std::optional<std::string> port, parity;
  std::optional<long long> baud, stop, timeout, retries;
  // the poll
  std::optional<std::string> stations;  // "1-12", "1,2,5" or "scan"
  std::optional<double> interval;
  // the broker
  std::optional<std::string> broker, clientId, username, password, passwordFile, caFile, cert, key, topicPrefix;
  std::optional<long long> qos;
  std::optional<bool> tlsVerify, haDiscovery;
  // the spool
  std::optional<std::string> spool;
  std::optional<double> spoolMaxMb;
};

// One fault of the settings: where ("line 7", "--qos"), which key, and what.
struct SettingProblem {
  std::string where;
  std::string key;
  std::string what;
  std::string Text() const;  // "line 7: qos: give 0 or 1"
};

using Member = std::variant<std::optional<std::string> Settings::*, std::optional<long long> Settings::*,
                            std::optional<double> Settings::*, std::optional<bool> Settings::*>;

struct KeyRow {
  std::string_view name;  // in the file
  Member member;
  std::string_view help;
  bool lineOption = false;  // one of tq70ctl's line options, not publish's own
};

const std::vector<KeyRow>& Keys();
// "--topic-prefix" for "topic_prefix"; the flags of the two switches are --ha-discovery
// and --no-tls-verify.
std::string OptionName(std::string_view key);

struct SettingsFile {
  Settings settings;
  std::vector<SettingProblem> problems;
  std::vector<std::pair<std::string, int>> lines;  // each key given and its line
  int LineOf(std::string_view key) const;           // 0 when the file does not give it
};

// Reads the file's text: TOML syntax, known keys, each value's kind.
SettingsFile ParseSettingsFile(std::string_view text);

// Sets `key` from an option's text (a number's text for a number key); a problem when the
// text is not of the key's kind. Unknown keys are a problem too.
std::optional<SettingProblem> SetFromOption(Settings& settings, std::string_view key, const std::string& text);

// `base` with every value `over` gives in its place.
Settings Overridden(Settings base, const Settings& over);

}  // namespace tq70::gateway
