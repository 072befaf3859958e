/*
 * Shared groundwork for the commands: catching stop signals into a flag and an exit code,
 * reporting failures and results as text or one JSON object, small text helpers, and the Session
 * that resolves --port, opens the link and builds the module client. A command calls Line for the
 * PC side's settings, then NewSession to build a Session and resolve its port, then Client to open
 * the port and start the capture before any request goes out. The Session's Observer passes each
 * frame of the link to --verbose printing and to the capture. Print and ReportFailure write the
 * outcome.
 */
#include "cli/Program.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "cli/Cli.h"
#include "module/ModuleSettings.h"
#include "module/SettingJson.h"
#include "protocol/Codings.h"
#include "protocol/Module1.h"
#include "serial/Global.h"
#include "serial/NetAddress.h"
#include "serial/OpenErrors.h"
#include "settings/PortMapFile.h"
#include "module/listen/Listener.h"
#include "tq70_build_config.h"

namespace tq70::cli {
namespace {

// Holds the number of the last stop signal caught, zero until one arrives; as a volatile
// sig_atomic_t it is the kind of object a signal handler may write.
volatile std::sig_atomic_t gStop = 0;
extern "C" void OnStopSignal(int signal) { gStop = signal; }

}  // namespace

bool StopRequested() { return gStop != 0; }

// SIGINT, number 2, gives 130; the value has meaning only after a signal set gStop.
int StopExitCode() { return 128 + static_cast<int>(gStop); }

// Indent -1 gives a single line; the replace handler substitutes bytes that are not valid UTF-8
// instead of throwing.
std::string JsonText(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace); }

int ReportFailure(bool asJson, const std::string& failure, const std::string& message, int code, const json& extra) {
  std::cerr << "tq70ctl: " << message << std::endl;
  if (asJson) {
    json out{{"error", message}, {"failure", failure}};
    // Keys of extra are copied after "error" and "failure" and may replace them; "exit_code" is
    // set last, so it always equals code.
    for (const auto& [key, value] : extra.items()) out[key] = value;
    out["exit_code"] = code;
    std::cout << JsonText(out) << std::endl;
  }
  return code;
}

std::string FailureKey(const module::ModuleError& e) {
  switch (e.kind()) {
    case module::ModuleError::Kind::Refused: return "refused";
    case module::ModuleError::Kind::Mismatch: return "mismatch";
    case module::ModuleError::Kind::NoReply: return "no_reply";
    case module::ModuleError::Kind::PortFailed: return "port_failed";
  }
  // A kind outside the four listed falls through to "module".
  return "module";
}

void CatchStopSignals() {
  // Ctrl+C, kill, Ctrl+\ and a terminal closed under the command: each ends it as a normal
  // end does, the port and its exclusive mark released.
  for (const int signal : {SIGINT, SIGTERM})
    std::signal(signal, OnStopSignal);
#ifndef _WIN32
  // SIGHUP and SIGQUIT are caught only on systems other than Windows.
  for (const int signal : {SIGHUP, SIGQUIT})
    std::signal(signal, OnStopSignal);
#endif
}

void IgnoreBrokenPipe() {
#ifndef _WIN32
  // With SIGPIPE ignored, a write to a reader that has gone fails with EPIPE instead of ending the
  // process; Log checks errno for EPIPE in its message.
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

std::string Lower(std::string text) {
  // Only ASCII capitals change, whatever the locale; every other byte, UTF-8 included, is kept.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::optional<long long> WholeNumber(const std::string& text) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, a value outside long long and any trailing character all give nothing: "12" gives
  // 12, while "12a", " 12" and "+12" give nothing; from_chars accepts a leading '-'.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string NumberText(double value) {
  char text[32];
  // %g keeps six significant digits at most: 0.01 prints as 0.01, 1e9 as 1e+09.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Hex(const ByteArray& bytes) { return Module1::GetHEXString(bytes); }

json Temperature(std::int16_t tenths) { return module::DegreesJson(tenths, true); }
json ParityKey(std::uint16_t code) { return module::ParityJson(code); }
json StopBits(std::uint16_t code) { return module::StopJson(code); }
json Baud(std::uint16_t code) { return module::BaudJson(code); }

void Session::ResolvePort() {
  const std::string range = std::to_string(PortMap::kFirstPort) + " to " + std::to_string(PortMap::kLastPort);
#ifdef _WIN32
  const bool path = options_.port.find_first_of("/\\") != std::string::npos;  // \\.\COM12, tcp://...
  const char* example = "\\\\.\\COM12";
#else
  const bool path = options_.port.find('/') != std::string::npos;
  const char* example = "/dev/ttyUSB0";
#endif
  // The checks go in order: the COM form through the map, then a bare number in range ("3" is
  // COM3), then refusal of text without a separator; anything else is a path.
  if (const auto n = PortMap::ParsePortKey(options_.port)) {
    port_ = *n;
  } else if (const auto bare = WholeNumber(options_.port)) {
    if (*bare < PortMap::kFirstPort || *bare > PortMap::kLastPort)
      throw UsageError("--port " + options_.port + ": COM numbers go from " + range);
    port_ = static_cast<int>(*bare);
  } else if (!path) {
    throw UsageError("--port " + options_.port + ": give COM" + std::to_string(PortMap::kFirstPort) + "..COM" +
                     std::to_string(PortMap::kLastPort) + " or a device path such as " + example);
  } else {
    port_ = NumberForPath(options_.port);
    pathGiven_ = true;
  }
}

std::string Session::PortName() const {
  if (pathGiven_) return Path();
  return "COM" + std::to_string(port_) + " (" + (Path().empty() ? "no path" : Path()) + ")";
}

module::Link& Session::Open(const SerialLine& line) {
  // From here on a signal lets the port go as a normal end does: no exclusive mark left.
  CatchStopSignals();
  link_.emplace(sio_, ticks_, module::SleepMs);
  // endOnStop_ is read at every check, so EndOnStop(false) in Apply changes an already open link.
  link_->SetStopCheck([this] { return endOnStop_ && StopRequested(); });
  link_->SetObserver(Observer());
  if (const int err = link_->Open(port_, line))
    throw PortError("cannot open " + PortName() + ": " + ExplainOpenError(err, Language::English));
  StartCapture();  // once the port is open: a port that does not open leaves no file
  return *link_;
}

module::ModuleClient& Session::Client(const SerialLine& line) {
  Open(line);
  // The station is narrowed to one byte; the timing is built from --timeout and --retries.
  client_.emplace(*link_, static_cast<std::uint8_t>(options_.station),
                  module::Timing{options_.timeoutMs, options_.retries});
  return *client_;
}

void Session::PrintFrame(module::FrameDirection direction, const ByteArray& bytes) {
  const char* label = direction == module::FrameDirection::Sent       ? "发送: "
                      : direction == module::FrameDirection::Received ? "接收: "
                                                                      : "接收 (不完整): ";
  std::cerr << label << Hex(bytes) << std::endl;
}

void Session::StartCapture() {
  // Without --capture, or with a capture already open, this does nothing, so only the first start
  // opens a file.
  if (options_.capture.empty() || capture_) return;
  listen::CaptureLimits limits;
  // 100 MB gives 104857600 bytes; fractional seconds are cut off, and 0 stands for no limit.
  limits.maxBytes = static_cast<std::uint64_t>(options_.captureLimitMb * 1024 * 1024);
  limits.maxSeconds = static_cast<std::int64_t>(options_.captureLimitS);
  std::string why;
  capture_.emplace();
  if (!capture_->Open(options_.capture, limits, std::string("tq70ctl ") + build::kVersion, false, why)) {
    // The failed capture is dropped so that Capture() returns nullptr, and the WriteError ends the
    // command before any frame goes out.
    capture_.reset();
    throw WriteError("cannot write the capture " + options_.capture + ": " + why + "; nothing sent");
  }
  // own_ exists only after a successful open; the observer records nothing while it is empty.
  own_.emplace(*capture_, listen::SystemListenClocks().wallUs);
}

void Session::ReportCaptureEnd() {
  if (!capture_ || captureEndSaid_) return;
  const listen::CaptureEnd end = capture_->End();
  // Only an end caused by a limit or the disk is reported, and captureEndSaid_ makes that happen
  // once.
  if (end == listen::CaptureEnd::Open || end == listen::CaptureEnd::Closed) return;
  captureEndSaid_ = true;
  std::cerr << "tq70ctl: capture " << options_.capture << ": " << listen::CaptureEndText(*capture_, Language::English)
            << std::endl;
}

module::Link::FrameObserver Session::Observer() {
  return [this](module::FrameDirection direction, const ByteArray& bytes) {
    // --verbose printing happens whether or not there is a capture; ReportCaptureEnd after each
    // frame tells at once of a limit this frame reached.
    if (options_.verbose) PrintFrame(direction, bytes);
    if (!own_) return;
    switch (direction) {
      case module::FrameDirection::Sent: own_->Sent(bytes); break;
      case module::FrameDirection::Received: own_->Received(bytes); break;
      case module::FrameDirection::Incomplete: own_->Unanswered(bytes); break;
    }
    ReportCaptureEnd();
  };
}

int Session::NumberForPath(const std::string& path) {
  // A network port that is not well formed gets the reason the window gives it.
  if (HasNetScheme(path) && !ParseNetAddress(path)) throw UsageError("--port " + path + ": " + ExplainOpenError(EINVAL, Language::English));
  // The lowest COM number already mapped to exactly this path is used first; failing that, the
  // search runs down from kLastPort, so a new path takes the highest free number whose override is
  // accepted.
  for (int n = PortMap::kFirstPort; n <= PortMap::kLastPort; ++n)
    if (sio_.Map().PathFor(n) == path) return n;
  for (int n = PortMap::kLastPort; n >= PortMap::kFirstPort; --n)
    if (sio_.Map().PathFor(n).empty() && sio_.Map().SetOverride(n, path)) return n;
  throw UsageError("--port " + path + ": every COM number is in use");
}

SerialLine Program::Line() const {
  SerialLine line;
  // A negative code means the serial library has no such rate.
  if (Global::BaudToCode(o_.baud) < 0)
    throw UsageError("--baud " + std::to_string(o_.baud) + ": the PC's serial port has no such rate");
  line.rate = o_.baud;
  // Parity text other than "odd" or "even" gives None, and any stop value other than 2 gives one
  // stop bit.
  line.parity = o_.parity == "odd" ? Parity::Odd : o_.parity == "even" ? Parity::Even : Parity::None;
  line.twoStopBits = o_.stop == 2;
  return line;
}

Session& Program::NewSession(bool endOnStop) {
  // Each call replaces the previous session with one built from the options and the user's port
  // map file; ResolvePort may throw UsageError before anything is opened.
  session_.emplace(o_, LoadUserPortMapFile());
  session_->ResolvePort();
  session_->EndOnStop(endOnStop);
  return *session_;
}

void Program::Print(const json& object, const std::string& plain) const {
  if (o_.json)
    std::cout << JsonText(object) << std::endl;
  else
    std::cout << plain << std::flush;
}

// Refused and Mismatch share kRefused; a kind outside the four gives kNoReply.
int Program::ExitFor(const module::ModuleError& e) {
  switch (e.kind()) {
    case module::ModuleError::Kind::Refused:
    case module::ModuleError::Kind::Mismatch: return kRefused;
    case module::ModuleError::Kind::NoReply: return kNoReply;
    case module::ModuleError::Kind::PortFailed: return kPortError;
  }
  return kNoReply;
}

}  // namespace tq70::cli
