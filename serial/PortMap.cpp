/*
 * Maps COM numbers to device paths: a stored override wins, and otherwise a fixed table of default
 * ranges gives one, unless defaults are off. Settings keys are parsed to numbers before an
 * override is stored.
 */
#include "serial/PortMap.h"

#include <cctype>
#include <charconv>

#include "serial/NetAddress.h"

namespace tq70 {
namespace {

// One run of consecutive COM numbers mapped onto a device prefix; firstSuffix is the number
// appended for firstPort.
struct DefaultRange {
  int firstPort;
  int count;
  const char* prefix;
  int firstSuffix = 0;
};

#ifdef _WIN32
// The system's own numbers.
constexpr DefaultRange kDefaults[] = {{1, 256, "\\\\.\\COM", 1}};
#else
constexpr DefaultRange kDefaults[] = {
    {1, 16, "/dev/ttyUSB"},
    {17, 16, "/dev/ttyACM"},
    {33, 32, "/dev/ttyS"},
};
#endif

bool InRange(int port) { return port >= PortMap::kFirstPort && port <= PortMap::kLastPort; }

}  // namespace

std::string PortMap::DefaultPath(int port) {
  for (const auto& range : kDefaults) {
    if (port >= range.firstPort && port < range.firstPort + range.count) {
      // On Linux, for example, COM20 falls in the range that starts at 17, giving 20 - 17 + 0 = 3
      // and "/dev/ttyACM3". A number in no range yields an empty string.
      return range.prefix + std::to_string(port - range.firstPort + range.firstSuffix);
    }
  }
  return {};
}

std::string PortMap::DefaultRangesText() {
  std::string text;
  for (const auto& range : kDefaults) {
    if (!text.empty()) text += ", ";
    const int last = range.firstPort + range.count - 1;
    text += "COM" + std::to_string(range.firstPort) + "-" + std::to_string(last) + " " + range.prefix +
            std::to_string(range.firstSuffix) + "-" + std::to_string(range.firstSuffix + range.count - 1);
  }
  return text;
}

std::string PortMap::PathFor(int port) const {
  if (!InRange(port)) return {};
  auto it = overrides_.find(port);
  if (it != overrides_.end()) return it->second;
  return useDefaults_ ? DefaultPath(port) : std::string();
}

bool PortMap::SetOverride(int port, std::string path) {
  if (!InRange(port) || path.empty()) return false;
  // A network URL must parse fully, while any other non-empty path is accepted unchecked; an
  // existing override for the number is replaced.
  if (HasNetScheme(path) && !ParseNetAddress(path)) return false;
  overrides_[port] = std::move(path);
  return true;
}

bool PortMap::SetOverride(std::string_view key, std::string path) {
  const auto port = ParsePortKey(key);
  return port && SetOverride(*port, std::move(path));
}

std::optional<int> PortMap::ParsePortKey(std::string_view key) {
  constexpr std::string_view kPrefix = "COM";
  if (key.size() <= kPrefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(key[i])) != kPrefix[i]) return std::nullopt;
  }
  const std::string_view digits = key.substr(kPrefix.size());
  // Allowing at most three digits keeps from_chars far from int overflow, and the leading-digit
  // check rejects a sign. For example, "com05" gives 5, while "COM5x" fails because parsing stops
  // before the end.
  if (digits.size() > 3 || !std::isdigit(static_cast<unsigned char>(digits.front()))) {
    return std::nullopt;
  }
  int port = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc{} || ptr != digits.data() + digits.size() || !InRange(port)) {
    return std::nullopt;
  }
  return port;
}

}  // namespace tq70
