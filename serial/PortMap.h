#pragma once
// COM numbers to device paths. On Windows COM1-COM256 are the system's own ports (\\.\COMn).
// On Linux the default map keeps numbers stable and gives USB
// adapters the lowest ones: COM1-COM16 /dev/ttyUSB0-15, COM17-COM32 /dev/ttyACM0-15,
// COM33-COM64 /dev/ttyS0-31; COM65-COM100 have no default. An override points any
// number at any path (a /dev/serial/by-id link, a pseudo-terminal) and wins over the
// default. An override may also name a network port, tcp://HOST:PORT or
// rfc2217://HOST:PORT (serial/NetAddress.h). The console reads the overrides from its
// settings and hands them in here.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "serial/LineCodes.h"

namespace tq70 {

class PortMap {
 public:
  static constexpr int kFirstPort = line::kFirstComPort;
  static constexpr int kLastPort = line::kLastComPort;

  // The device of a COM number: its override, else its default; empty when it has none
  // (and for numbers outside 1..100).
  std::string PathFor(int port) const;
  static std::string DefaultPath(int port);
  // The default ranges as help texts name them: "COM1-16 /dev/ttyUSB0-15, ...".
  static std::string DefaultRangesText();

  // Points a COM number at a path. False, and nothing changed, for a number outside
  // 1..100, an empty path, or a network port that is not well formed.
  bool SetOverride(int port, std::string path);
  // The same from a settings key "COM<n>" (for instance "COM5").
  bool SetOverride(std::string_view key, std::string path);
  void ClearOverride(int port) { overrides_.erase(port); }
  // Without the defaults only the overrides name devices (a test keeps the machine's
  // own serial ports out of its way).
  void SetUseDefaults(bool use) { useDefaults_ = use; }
  const std::map<int, std::string>& Overrides() const { return overrides_; }

  // "COM<n>" with n in 1..100 (the letters in any case, no blanks) -> n.
  static std::optional<int> ParsePortKey(std::string_view key);

 private:
  std::map<int, std::string> overrides_;
  bool useDefaults_ = true;
};

}  // namespace tq70
