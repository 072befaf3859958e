/*
 * Turns the raw Settings into a GatewayConfig in four passes (line, poll, broker, spool). Each
 * pass fills its part and records every unusable value through a Checker instead of stopping at
 * the first. Out-of-range numbers are still clamped into the config, so later passes work on
 * numbers in range, but Resolve returns a config only when no problem was recorded. ParseBrokerUrl
 * and ReadableByOthers are public functions that the passes also use.
 */
#include "gateway/GatewayConfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>

#include "core/SystemErrors.h"
#include "gateway/Payload.h"
#include "module/Bus.h"
#include "module/TextFile.h"
#include "serial/Global.h"

namespace tq70::gateway {
namespace {

constexpr int kMaxTimeoutMs = 60000;
constexpr int kMaxRetries = 20;
constexpr std::size_t kPasswordFileLimit = 4096;

// Gathers the problems of one resolution, each with where its key came from.
struct Checker {
  const WhereOf& whereOf;
  std::vector<SettingProblem>& problems;
  void Fault(std::string_view key, std::string what) { problems.push_back({whereOf(key), std::string(key), std::move(what)}); }
  // A file the gateway will read: refused now when it cannot be read.
  void Readable(std::string_view key, const std::string& path) {
    // access() tests read permission for the process's real user; errno gives the reason shown.
    if (::access(path.c_str(), R_OK) != 0) Fault(key, "cannot read " + path + " (" + SystemErrorText(errno, Language::English) + ")");
  }
};

std::string Basename(const std::string& path) {
  // Both separators are searched: "/dev/ttyUSB0" gives "ttyUSB0", "COM3" stays "COM3".
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "tq70-HOSTNAME-PORT": one gateway per machine and port; letters, digits, '-' and '_'.
std::string DefaultClientId(const std::string& port) {
  char host[256] = {};
  // The last byte is never written, so host stays terminated even when the name is cut. On failure
  // the host is empty: "tq70--ttyUSB0".
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string id = "tq70-" + std::string(host) + "-" + Basename(port);
  for (char& c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    // Host "my.pc" and port "/dev/ttyUSB0" give "tq70-my_pc-ttyUSB0".
    if (!plain) c = '_';
  }
  return id;
}

void ResolveLine(const Settings& s, GatewayConfig& c, Checker& check) {
  c.port = s.port.value_or("");
  if (c.port.empty()) check.Fault("port", "give the port of the line, COM<n> or a device path");
  const long long baud = s.baud.value_or(0);
  // A missing baud reads as 0 and is refused, so the rate is never defaulted; a rate above the
  // int32 range or unknown to BaudToCode is refused too.
  if (baud <= 0 || baud > INT32_MAX || Global::BaudToCode(static_cast<std::int32_t>(baud)) < 0)
    check.Fault("baud", "the PC's serial port has no rate " + std::to_string(baud));
  else
    c.line.rate = static_cast<std::int32_t>(baud);
  const std::string parity = s.parity.value_or("none");
  if (parity != "none" && parity != "odd" && parity != "even") check.Fault("parity", "give none, odd or even");
  // A refused parity still maps to None; the recorded fault keeps the config from being returned.
  c.line.parity = parity == "odd" ? Parity::Odd : parity == "even" ? Parity::Even : Parity::None;
  const long long stop = s.stop.value_or(1);
  if (stop != 1 && stop != 2) check.Fault("stop", "give 1 or 2 stop bits (2 also serves a module set to 1.5)");
  // A refused count such as 3 becomes one stop bit here.
  c.line.twoStopBits = stop == 2;
  const long long timeout = s.timeout.value_or(1000);
  if (timeout < 1 || timeout > kMaxTimeoutMs) check.Fault("timeout", "give 1 to 60000 milliseconds");
  // Clamping keeps the config in range: 100000 becomes 60000, with its fault recorded.
  c.timeoutMs = static_cast<int>(std::clamp<long long>(timeout, 1, kMaxTimeoutMs));
  const long long retries = s.retries.value_or(2);
  if (retries < 0 || retries > kMaxRetries) check.Fault("retries", "give 0 to 20");
  c.retries = static_cast<int>(std::clamp<long long>(retries, 0, kMaxRetries));
}

void ResolvePoll(const Settings& s, GatewayConfig& c, Checker& check) {
  // The stations have no default; they must be given as a list or as scan.
  if (!s.stations) {
    check.Fault("stations", "give the stations to poll: 1-12, 1,2,5 or scan");
  } else if (*s.stations == "scan") {
    c.scan = true;
  } else {
    std::string why;
    if (auto list = module::ParseStationList(*s.stations, why)) c.stations = std::move(*list);
    else check.Fault("stations", why + ", or scan");
  }
  c.intervalS = s.interval.value_or(1.0);
  // The negated test also refuses NaN, for which both comparisons are false.
  if (!(c.intervalS >= kMinIntervalS && c.intervalS <= kMaxIntervalS))
    check.Fault("interval", "give seconds between polls, 0.05 to 86400");
}

// The password from the file's line or the password file, never both.
void ResolvePassword(const Settings& s, GatewayConfig& c, Checker& check) {
  // With both given, only password is used: the return below skips reading the file.
  if (s.password && s.passwordFile) check.Fault("password_file", "give password or password_file, not both");
  if ((s.password || s.passwordFile) && !s.username) check.Fault("username", "a password needs a user name");
  if (s.password) c.password = *s.password;
  if (!s.passwordFile || s.password) return;
  std::string why;
  const auto text = module::ReadSmallFile(*s.passwordFile, kPasswordFileLimit, why);
  if (!text) return check.Fault("password_file", "cannot read " + *s.passwordFile + " (" + why + ")");
  struct stat st {};
  // The mode is checked only when stat succeeds.
  if (::stat(s.passwordFile->c_str(), &st) == 0)
    if (auto refusal = ReadableByOthers(*s.passwordFile, st.st_mode)) check.Fault("password_file", *refusal);
  // Only the first line is kept: "secret\r\n" gives "secret"; text without a line break is taken
  // whole.
  c.password = text->substr(0, text->find_first_of("\r\n"));
  if (c.password.empty()) check.Fault("password_file", *s.passwordFile + " holds no password on its first line");
}

void ResolveBroker(const Settings& s, GatewayConfig& c, Checker& check) {
  std::string why;
  if (!s.broker) check.Fault("broker", "give the broker, mqtt://HOST:1883 or mqtts://HOST:8883");
  else if (auto url = ParseBrokerUrl(*s.broker, why)) c.broker = *url;
  else check.Fault("broker", why);
  c.clientId = s.clientId.value_or(DefaultClientId(c.port));
  // 65535 bytes is the limit of a client id.
  if (c.clientId.empty() || c.clientId.size() > 65535) check.Fault("client_id", "give a client id of 1 to 65535 bytes");
  c.username = s.username.value_or("");
  ResolvePassword(s, c, check);
  c.tlsVerify = s.tlsVerify.value_or(true);
  const bool tls = c.broker.tls;
  // Each tuple binds a key name, its optional setting and its config string. A given file is
  // copied, then refused without TLS or checked for reading. With no broker at all, only
  // readability is checked, since the broker fault is already recorded.
  for (auto [key, value, target] : {std::tuple{"cafile", &s.caFile, &c.caFile}, std::tuple{"cert", &s.cert, &c.cert},
                                    std::tuple{"key", &s.key, &c.key}}) {
    if (!*value) continue;
    *target = **value;
    if (!tls && s.broker) check.Fault(key, std::string(key) + " is for a broker reached by TLS (mqtts://)");
    else check.Readable(key, *target);
  }
  // A cert without a key is reported on "key", and a key without a cert on "cert".
  if (s.cert.has_value() != s.key.has_value()) check.Fault(s.cert ? "key" : "cert", "give cert and key together");
  // The cast comes before the check; a qos of 2 is stored and then refused.
  c.qos = static_cast<int>(s.qos.value_or(1));
  if (s.qos && *s.qos != 0 && *s.qos != 1) check.Fault("qos", "give 0 or 1");
  c.topicPrefix = s.topicPrefix.value_or(std::string(kDefaultTopicPrefix));
  if (auto fault = TopicPrefixFault(c.topicPrefix)) check.Fault("topic_prefix", *fault);
  c.haDiscovery = s.haDiscovery.value_or(false);
}

void ResolveSpool(const Settings& s, GatewayConfig& c, Checker& check) {
  if (!s.spool || s.spool->empty()) check.Fault("spool", "give the folder that keeps the readings until the broker has them");
  c.spool = s.spool.value_or("");
  const double mb = s.spoolMaxMb.value_or(kDefaultSpoolMaxMb);
  if (!(mb >= 1 && mb <= 1e6)) check.Fault("spool_max_mb", "give 1 to 1000000 megabytes");
  // Megabytes are converted to bytes, and fractions are allowed: 100 gives 104857600, 1.5 gives
  // 1572864.
  c.spoolMaxBytes = static_cast<std::uint64_t>(std::clamp(mb, 1.0, 1e6) * 1024 * 1024);
}

}  // namespace

std::string BrokerUrl::Text() const {
  const bool v6 = host.find(':') != std::string::npos;
  return std::string(tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<BrokerUrl> ParseBrokerUrl(std::string_view text, std::string& why) {
  BrokerUrl url;
  // The general form is preset as the reason; only a bad port replaces it.
  why = "give mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
  if (text.rfind("mqtts://", 0) == 0) {
    url.tls = true;
    // mqtts defaults to 8883; mqtt keeps BrokerUrl's default of 1883.
    url.port = 8883;
    text.remove_prefix(8);
  } else if (text.rfind("mqtt://", 0) == 0) {
    text.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::string_view portText;
  bool portGiven = false;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // "[::1]:1884" gives host "::1" and leaves ":1884" to read.
    url.host = std::string(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    // After the ']' only ":PORT" or nothing may follow.
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    portGiven = !rest.empty();
    if (portGiven) portText = rest.substr(1);
  } else {
    // Without brackets the host ends at the first colon: "host:1884" gives "host", and a bare
    // "::1" gives an empty host, which is refused.
    const std::size_t colon = text.find(':');
    url.host = std::string(text.substr(0, colon));
    portGiven = colon != std::string_view::npos;
    if (portGiven) portText = text.substr(colon + 1);
  }
  // Characters such as '@' and '/' are refused, so user info and paths do not pass as a host.
  if (url.host.empty() || url.host.find_first_of("/@?# ") != std::string::npos) return std::nullopt;
  if (portGiven) {
    int port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The whole text must be a number: "", "18a" and "70000" are all refused.
    if (portText.empty() || ec != std::errc{} || end != portText.data() + portText.size() || port < 1 || port > 65535) {
      why = "the broker's port is a number from 1 to 65535";
      return std::nullopt;
    }
    url.port = port;
  }
  return url;
}

Resolved Resolve(const Settings& settings, const WhereOf& whereOf) {
  Resolved resolved;
  GatewayConfig config;
  Checker check{whereOf, resolved.problems};
  ResolveLine(settings, config, check);
  ResolvePoll(settings, config, check);
  ResolveBroker(settings, config, check);
  ResolveSpool(settings, config, check);
  if (resolved.problems.empty()) resolved.config = std::move(config);
  return resolved;
}

std::optional<std::string> ReadableByOthers(const std::string& path, mode_t mode) {
  // Only the bit that lets other users read is tested: 0640 passes, 0644 is refused.
  if ((mode & S_IROTH) == 0) return std::nullopt;
  return path + " holds a password and every user may read it; make it readable to its owner and group only (chmod o-r " +
         path + ")";
}

}  // namespace tq70::gateway
