/*
 * Recognises the two network schemes in any letter case and splits the rest of the text into a
 * host and a port number. SchemeOf serves all three public functions, so the scheme test never
 * depends on whether the rest is well formed. ParseNetAddress then applies the bracket rule for
 * IPv6, the host character check and the port range.
 */
#include "serial/NetAddress.h"

#include <cctype>
#include <charconv>

namespace tq70 {
namespace {

struct Scheme {
  std::string_view prefix;
  NetMode mode;
};
constexpr Scheme kSchemes[] = {{"tcp://", NetMode::RawTcp}, {"rfc2217://", NetMode::Rfc2217}};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

const Scheme* SchemeOf(std::string_view text) {
  for (const auto& s : kSchemes) {
    if (StartsWithNoCase(text, s.prefix)) return &s;
  }
  return nullptr;
}

// Letters, digits and the few marks host names and addresses use.
bool HostCharsOk(std::string_view host) {
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    // ':' and '%' are let through for bracketed IPv6 hosts with a zone suffix, such as
    // fe80::1%eth0. An empty host fails.
    if (!std::isalnum(u) && c != '.' && c != '-' && c != '_' && c != ':' && c != '%') return false;
  }
  return !host.empty();
}

std::optional<std::uint16_t> ParsePortNumber(std::string_view digits) {
  // The port is at most five digits and must then fall within 1..65535, so "0", "65536" and "502x"
  // all give nothing.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || ptr != digits.data() + digits.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

bool HasNetScheme(std::string_view text) { return SchemeOf(text) != nullptr; }

std::optional<NetMode> NetSchemeOf(std::string_view text) {
  const Scheme* scheme = SchemeOf(text);
  if (scheme == nullptr) return std::nullopt;
  return scheme->mode;
}

std::optional<NetAddress> ParseNetAddress(std::string_view text) {
  const Scheme* scheme = SchemeOf(text);
  if (scheme == nullptr) return std::nullopt;
  std::string_view rest = text.substr(scheme->prefix.size());
  std::string_view host;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    // For example, "[fe80::1%eth0]:4001" gives host "fe80::1%eth0" and port "4001". "[::1]" has
    // nothing after the bracket and is refused here, while "[::1]:" reaches ParsePortNumber with
    // an empty port and fails there.
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      return std::nullopt;
    }
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    const auto colon = rest.find(':');
    // A bare IPv6 address would be ambiguous: it must come in brackets.
    if (colon == std::string_view::npos || rest.find(':', colon + 1) != std::string_view::npos) {
      return std::nullopt;
    }
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  const auto number = ParsePortNumber(port);
  if (!HostCharsOk(host) || !number) return std::nullopt;
  return NetAddress{scheme->mode, std::string(host), *number};
}

}  // namespace tq70
