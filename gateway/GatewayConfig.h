#pragma once
// The gateway's settings checked and complete: the line, the stations, the broker, the
// topics and the spool, with the defaults filled in. A setting that cannot be used is a
// problem naming where it came from (the file's line or the option); the gateway starts
// only with none.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "gateway/GatewaySettings.h"
#include "serial/SerialLine.h"

namespace tq70::gateway {

struct BrokerUrl {
  bool tls = false;  // mqtts://
  std::string host;
  int port = 1883;
  std::string Text() const;  // "mqtts://host:8883"
};

// "mqtt://HOST[:PORT]" (1883) or "mqtts://HOST[:PORT]" (8883); an IPv6 address in
// brackets. Nothing, with `why`, for anything else.
std::optional<BrokerUrl> ParseBrokerUrl(std::string_view text, std::string& why);

inline constexpr double kMinIntervalS = 0.05;
inline constexpr double kMaxIntervalS = 86400;
inline constexpr std::string_view kDefaultTopicPrefix = "tq70";
inline constexpr double kDefaultSpoolMaxMb = 100;

struct GatewayConfig {
  std::string port;
  SerialLine line;
  int timeoutMs = 1000;
  int retries = 2;
  std::vector<std::uint8_t> stations;  // empty with scan
  bool scan = false;
  double intervalS = 1.0;
  BrokerUrl broker;
  std::string clientId;
  std::string username;
  std::string password;  // never printed or logged
  std::string caFile, cert, key;
  bool tlsVerify = true;
  int qos = 1;
  std::string topicPrefix{kDefaultTopicPrefix};
  bool haDiscovery = false;
  std::string spool;
  std::uint64_t spoolMaxBytes = 0;
};

struct Resolved {
  std::optional<GatewayConfig> config;  // only without problems
  std::vector<SettingProblem> problems;
};

// Where a key's value came from, for its problem ("line 7", "--qos 2").
using WhereOf = std::function<std::string(std::string_view key)>;

// Checks every setting (reading the password file) and fills in the defaults. The line's
// settings must all be given (tq70ctl's defaults under the file's).
Resolved Resolve(const Settings& settings, const WhereOf& whereOf);

// Why a file holding a password must not be used with `mode` (its permission bits): every
// user may read it. Nothing when the mode is fine.
std::optional<std::string> ReadableByOthers(const std::string& path, mode_t mode);

}  // namespace tq70::gateway
