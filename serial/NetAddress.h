#pragma once
// A network port named in place of a device: "tcp://HOST:PORT" is a raw byte stream
// to a serial device server, "rfc2217://HOST:PORT" a Telnet stream with the COM port
// control of RFC 2217. HOST is a name, an IPv4 address or an IPv6 address in brackets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tq70 {

enum class NetMode { RawTcp, Rfc2217 };

struct NetAddress {
  NetMode mode = NetMode::RawTcp;
  std::string host;  // without brackets
  std::uint16_t port = 0;
};

// True when the text starts with one of the two schemes (letters in any case), that is
// when it is meant as a network port, well formed or not.
bool HasNetScheme(std::string_view text);
// The mode its scheme names, well formed or not; nothing without one of the two schemes.
std::optional<NetMode> NetSchemeOf(std::string_view text);
// The address, or nothing when the text is no well-formed network port.
std::optional<NetAddress> ParseNetAddress(std::string_view text);

}  // namespace tq70
