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
#include "module/Commissioning.h"
#include "module/CommissioningRecord.h"
#include "module/Module.h"
#include "module/Profile.h"
#include "module/listen/CaptureFile.h"
#include "serial/PosixSio.h"

namespace tq70::cli {

using json = nlohmann::ordered_json;

// What a short time-out (scan, detect) allows beyond the wire time of request and reply:
// the module's own reply delay and the scheduling of this program.
inline constexpr int kShortMarginMs = 40;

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
  bool portGiven = false;  // --port on the command line
  int baud = 9600;
  std::string parity = "none";
  int stop = 1;
  int station = 0;
  int timeoutMs = 1000;
  int retries = 2;
  bool json = false;
  bool verbose = false;
  // --capture FILE: every frame of the command (listen: every frame heard) in a capture
  // Wireshark opens, within these limits.
  std::string capture;
  double captureLimitMb = 100;
  double captureLimitS = 0;  // 0: none
};

// Set by Ctrl+C, SIGTERM, SIGQUIT or SIGHUP once a port is open: the command ends
// cleanly, the port and its exclusive mark released.
bool StopRequested();
void CatchStopSignals();
// A reader of standard output that has gone (`tq70ctl log | head`) makes the next write
// fail, which ends the command as any failed write does, instead of killing it.
void IgnoreBrokenPipe();
// The exit code of a command ended by a signal: 128 + its number.
int StopExitCode();

// A failed command's words: "tq70ctl: MESSAGE" on standard error and, with --json, one
// object on standard output ({"error", "failure", "exit_code"} and `extra`'s keys).
// Returns `code`.
int ReportFailure(bool asJson, const std::string& failure, const std::string& message, int code,
                  const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());
// A module failure's key for the "failure" field: "refused", "mismatch", "no_reply", "port_failed".
std::string FailureKey(const module::ModuleError& e);
// An object printed whatever its strings hold (a path need not be UTF-8).
std::string JsonText(const nlohmann::ordered_json& object);

std::string Lower(std::string text);
std::optional<long long> WholeNumber(const std::string& text);
// A number an option was given, as a message names it: 0.01, 86401, 1e+09.
std::string NumberText(double value);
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
  // --port gave a path, not a COM number.
  bool PathGiven() const { return pathGiven_; }
  // "COM3 (/dev/ttyUSB2)", or the path alone when --port gave one.
  std::string PortName() const;
  std::string Path() const { return sio_.Map().PathFor(port_); }
  PosixSio& Sio() { return sio_; }

  module::Link& Open(const SerialLine& line);
  // A stop signal ends the command at its next wait for the module (the link throws
  // module::Link::Stopped); otherwise the command looks at StopRequested itself.
  void EndOnStop(bool end) { endOnStop_ = end; }
  module::ModuleClient& Client(const SerialLine& line);
  // --verbose's lines and --capture's packets for a link's frames.
  module::Link::FrameObserver Observer();
  // The --capture file, opened once the port is open and before anything is sent
  // (WriteError when it cannot be); nullptr without --capture. Its end, when a limit or
  // the disk ended it, is said once.
  listen::CaptureFile* Capture() { return capture_ ? &*capture_ : nullptr; }
  void StartCapture();
  void ReportCaptureEnd();

  // --verbose: a frame on standard error, labelled as the monitor labels it.
  static void PrintFrame(module::FrameDirection direction, const ByteArray& bytes);

 private:
  // The COM number already mapped to the path, else a free number pointed at it.
  int NumberForPath(const std::string& path);

  const Options& options_;
  PosixSio sio_;
  SteadyTickCounter ticks_;
  int port_ = 1;
  bool pathGiven_ = false;
  bool endOnStop_ = false;
  std::optional<module::Link> link_;
  std::optional<module::ModuleClient> client_;
  std::optional<listen::CaptureFile> capture_;
  std::optional<listen::OwnTrafficCapture> own_;
  bool captureEndSaid_ = false;
};

// listen's arguments, as typed.
struct ListenArgs {
  double durationS = 0;  // 0: until Ctrl+C
  bool identify = false;
};

// calibrate's arguments, as typed.
struct CalibrateArgs {
  std::string reference;                       // --ref T, for every chosen channel
  std::vector<std::string> channelReferences;  // --ref-channel CH=T
  std::string channels = "all";
  int samples = 10;
  double intervalS = 1.0;
  double maxSpread = 0.5;
  bool dryRun = false;
};

// record's arguments, and calibrate's --record (and commission's, for each module).
struct RecordArgs {
  std::string file;  // FILE.pdf; FILE.json goes beside it
  std::string option = "-o";  // the option that named it, for the messages
  std::string operatorName;
  std::string note;
  std::string referenceKind, referenceName, referenceSerial, referenceDue, referenceUncertainty;
  std::string tolerance = "class2";
  bool overwrite = false;
};

// commission's arguments, as typed.
struct CommissionArgs {
  std::string profile;
  std::string stations;
  std::string calibrateRef;  // empty: no calibration
  std::string recordDir;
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
  int Log(double intervalS, long long count, const std::string& file, bool append, bool overwrite,
          const std::optional<std::string>& stations = std::nullopt);
  int Calibrate(const CalibrateArgs& args, const RecordArgs& record);
  int Record(const RecordArgs& args);
  // Several modules on the line (--stations LIST): an entry per module, a module that does
  // not answer said in its entry while the others go on.
  int ReadOnStations(const std::string& what, const std::string& stations);
  int ApplyOnStations(const std::string& file, bool dryRun, const std::string& stations);
  int Commission(const CommissionArgs& args, const RecordArgs& record);
  // Hears the line without sending: one line (JSON object) per exchange, a summary per
  // station at the end; 0 when valid frames were heard, 3 when none.
  int Listen(const ListenArgs& args);

  static int ExitFor(const module::ModuleError& e);
  // The exit code of a command on several modules: 0 when every module did what was
  // asked, 3 when none answered at all, else 1 (some did, some did not).
  static int BusExitCode(std::size_t modules, std::size_t silent, std::size_t failed);

 private:
  // The PC side's line from --baud, --parity and --stop.
  SerialLine Line() const;
  Session& NewSession(bool endOnStop = false);
  void Print(const json& object, const std::string& plain) const;
  // Refuses (UsageError) before anything is sent a record that would replace files without
  // --overwrite, one whose JSON would be its PDF, one the folder cannot take, and details
  // the record cannot hold; then writes the files (WriteError on failure) and says which.
  void CheckRecordTarget(const RecordArgs& args);
  // The technician's details from the options, or UsageError naming the option.
  static module::RecordDetails DetailsOf(const RecordArgs& args);
  std::string WriteRecord(const RecordArgs& args, module::CommissioningRecord record);
  // --stations LIST, or UsageError naming it.
  static std::vector<std::uint8_t> Stations(const std::string& text);
  // A profile file read and checked; nothing when it is refused (the faults reported,
  // the exit code 2).
  std::optional<module::Profile> LoadProfile(const std::string& file);
  // An apply report's steps as JSON, each also a line of `plain`.
  static json StepList(const module::ApplyReport& report, std::string& plain);
  // commission's entry and line for one module taken.
  static std::string CommissionedLine(const module::CommissionedModule& m, const std::string& folder,
                                      const std::string& written, json& entry);

  Options& o_;
  std::optional<Session> session_;
  SteadyTickCounter ticks_;
};

}  // namespace tq70::cli
