#pragma once
// What every tq70ctl command shares: the options, the two failures that end a command
// before the module is asked (bad usage, a port that will not open), the open line to
// one module, and the printing of a result as text or one JSON object. Each command is
// a Program member in a file of its own.
#include <csignal>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ByteArray.h"
#include "core/TickCounter.h"
#include "module/Link.h"
#include "module/Module.h"
#include "serial/PosixSio.h"

namespace tq70::cli {

using json = nlohmann::ordered_json;

// What a short time-out (scan, detect) allows beyond the wire time of request and reply:
// the module's own reply delay and the scheduling of this program.
inline constexpr int kShortMarginMs = 40;
inline constexpr std::size_t kGapChars = 4;  // the 3.5-character silence before a reply, rounded up

// Bad usage or a value that cannot be encoded: the message names the argument.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A port that cannot be opened.
struct PortError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A file that could not be written once requests had gone out.
struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string port = "COM1";
  int baud = 9600;
  std::string parity = "none";
  int stop = 1;
  int station = 0;
  int timeoutMs = 1000;
  int retries = 2;
  bool json = false;
  bool verbose = false;
};

// Set by Ctrl+C or SIGTERM while scanning or logging: the command ends cleanly.
bool StopRequested();
void CatchStopSignals();

std::string Lower(std::string text);
std::optional<long long> WholeNumber(const std::string& text);
std::string Hex(const ByteArray& bytes);
// Register values as the JSON output gives them: degrees or null for a fault, the parity
// key, stop bits as a number, the rate or null for a code without one.
json Temperature(std::int16_t tenths);
json ParityKey(std::uint16_t code);
json StopBits(std::uint16_t code);
json Baud(std::uint16_t code);

// The open line to one module: the serial library with the console's COM map, the link
// and the client. Opened only once a command's arguments are all good.
class Session {
 public:
  Session(const Options& o, PortMap map) : options_(o), sio_(std::move(map)) {}

  // Resolves --port: COM<n> or a bare number through the map, anything else as a path.
  void ResolvePort();

  int Port() const { return port_; }
  std::string PortName() const { return "COM" + std::to_string(port_); }
  std::string Path() const { return sio_.Map().PathFor(port_); }
  PosixSio& Sio() { return sio_; }

  module::Link& Open(const module::LineSettings& line);
  module::ModuleClient& Client(const module::LineSettings& line);

  // --verbose: a frame on standard error, labelled as the monitor labels it.
  static void PrintFrame(module::FrameDirection direction, const ByteArray& bytes);

 private:
  // The COM number already mapped to the path, else a free number pointed at it.
  int NumberForPath(const std::string& path);

  const Options& options_;
  PosixSio sio_;
  SteadyTickCounter ticks_;
  int port_ = 1;
  std::optional<module::Link> link_;
  std::optional<module::ModuleClient> client_;
};

class Program {
 public:
  explicit Program(Options& o) : o_(o) {}

  int Ports();
  int Detect();
  int Scan(const std::string& range);
  int Read(const std::string& what);
  int Set(std::vector<std::string> args);
  int Restart();
  int Dump(const std::string& file);
  int Apply(const std::string& file, bool dryRun);
  int Log(double intervalS, long long count, const std::string& file, bool append, bool overwrite);

  static int ExitFor(const module::ModuleError& e);

 private:
  // The PC side's line from --baud, --parity and --stop.
  module::LineSettings Line() const;
  Session& NewSession();
  void Print(const json& object, const std::string& plain) const;

  Options& o_;
  std::optional<Session> session_;
  SteadyTickCounter ticks_;
};

}  // namespace tq70::cli
