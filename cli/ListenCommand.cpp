// listen: the line heard without sending, one line (or JSON object) per exchange and a
// summary per station; and the --capture options every command shares.
#include <CLI/CLI.hpp>
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "cli/Cli.h"
#include "cli/ListenOptions.h"
#include "cli/Program.h"
#include "module/listen/FrameShapes.h"
#include "module/listen/LineGuess.h"
#include "module/listen/ListenWording.h"
#include "module/listen/Listener.h"
#include "module/listen/RegisterFields.h"
#include "protocol/Codings.h"
#include "serial/OpenErrors.h"

namespace tq70::cli {
namespace {

using namespace listen;
constexpr auto kEnglish = Language::English;
// How often the port is looked at: the frames' time stamps are this fine.
constexpr int kPollMs = 1;
// Converts the microsecond differences used in the summary into seconds.
constexpr std::int64_t kUsPerSecond = 1'000'000;

// These are the JSON names of the frame roles; a value outside the switch gives an empty key.
std::string RoleKey(FrameRole role) {
  switch (role) {
    case FrameRole::Request: return "request";
    case FrameRole::Reply: return "reply";
    case FrameRole::Orphan: return "reply_without_request";
    case FrameRole::CrcFailed: return "crc_failed";
    case FrameRole::NoFrame: return "not_a_frame";
  }
  return {};
}

// Coded fields become their meaning. A temperature's raw word is first taken as signed 16-bit, so
// raw 65526 becomes -10 before Temperature is applied. An unknown sensor type, or a field NumberOf
// cannot give, becomes null.
json ValueJson(const FieldValue& v) {
  switch (v.coding) {
    case Coding::Temperature: return Temperature(static_cast<std::int16_t>(v.raw));
    case Coding::Type: {
      const auto letter = Module1::SensorTypeLetter(v.raw);
      return letter ? json(std::string(1, *letter)) : json();
    }
    case Coding::Baud: return Baud(v.raw);
    case Coding::Parity: return ParityKey(v.raw);
    case Coding::Stop: return StopBits(v.raw);
    default: break;
  }
  const auto number = NumberOf(v);
  return number ? json(*number) : json();
}

// "registers" lists the request's range; first 4 with count 3 gives [4, 5, 6]. "values" holds only
// what ValuesOf decodes. "reply_ms" is null without a reply, and "exception" and
// "reply_crc_failed" appear only for those outcomes.
json ExchangeJson(const Exchange& x, std::int64_t wallUs) {
  json values = json::array();
  json registers = json::array();
  const RegisterRange range = RangeOf(x.request.bytes);
  for (std::uint16_t i = 0; i < range.count; ++i) registers.push_back(range.first + i);
  for (const FieldValue& v : ValuesOf(x))
    values.push_back({{"register", v.reg}, {"raw", v.raw}, {"field", FieldName(v, kEnglish)}, {"value", ValueJson(v)},
                      {"text", ValueText(v)}, {"written", v.written}});
  json out{{"time", StampText(wallUs)}, {"station", x.Station()}, {"function", x.request.bytes[1]},
           {"registers", registers}, {"values", values}};
  out["reply_ms"] = x.reply ? json(x.ReplyMs()) : json();
  out["timeout"] = x.outcome == Exchange::Outcome::TimedOut;
  if (x.outcome == Exchange::Outcome::Exception) out["exception"] = x.exceptionCode;
  if (x.outcome == Exchange::Outcome::BadReply) out["reply_crc_failed"] = true;
  return out;
}

// What listening prints as it hears: exchanges, and frames that are no part of one.
class Printer {
 public:
  // The printer holds references to the options and the listener, so both must outlive it; capture
  // may be null.
  Printer(const Options& o, const Listener& listener, CaptureFile* capture)
      : o_(o), listener_(listener), capture_(capture) {}

  void Print(const std::vector<ListenEvent>& events) {
    for (const ListenEvent& e : events) {
      if (const auto* f = std::get_if<RoledFrame>(&e)) Frame(*f);
      if (const auto* x = std::get_if<Exchange>(&e)) {
        // An exchange is stamped at its reply's end, or at the request's end when no reply came.
        const std::int64_t wall = listener_.WallUs(x->reply ? x->reply->endUs : x->request.endUs);
        if (o_.json) {
          std::cout << JsonText(ExchangeJson(*x, wall)) << "\n";
        } else {
          std::cout << ExchangeLine(*x, wall, kEnglish) << "\n";
        }
      }
    }
    std::cout.flush();
  }

 private:
  // Every frame goes to the capture with an unknown direction, since listening cannot tell who
  // sent it. Only stray frames reach standard output, because requests and replies already print
  // within their exchange.
  void Frame(const RoledFrame& f) {
    const std::int64_t wall = listener_.WallUs(f.frame.endUs);
    if (capture_ != nullptr)
      capture_->Write(f.frame.bytes, wall, CaptureDirection::Unknown, f.frame.check);
    if (o_.verbose) std::cerr << FrameLine(f, wall, kEnglish) << std::endl;
    const bool stray = f.role == FrameRole::Orphan || f.role == FrameRole::CrcFailed || f.role == FrameRole::NoFrame;
    if (!stray) return;
    if (o_.json) {
      json out{{"time", StampText(wall)}, {"frame", RoleKey(f.role)}, {"hex", Hex(f.frame.bytes)}};
      // Bytes that form no frame have no station byte to report.
      if (f.role != FrameRole::NoFrame) out["station"] = f.frame.bytes[0];
      std::cout << JsonText(out) << "\n";
    } else {
      std::cout << FrameLine(f, wall, kEnglish) << "\n";
    }
  }

  const Options& o_;
  const Listener& listener_;
  CaptureFile* capture_;
};

// "age_s" is the time since a value was heard, in microseconds over kUsPerSecond; 2,500,000 µs
// gives 2.5 s. "reply_ms_worst" is null for a station with no replies.
void PrintSummary(const Options& o, const Listener& listener, const SerialLine& line, double seconds,
                  const CaptureFile* capture) {
  const StationTable& table = listener.Table();
  const LineTotals& t = table.Totals();
  const std::int64_t now = listener.NowUs();
  json stations = json::array();
  std::string plain;
  for (const auto& [station, row] : table.Rows()) {
    const auto median = row.MedianMs();
    json values = json::array();
    for (const auto& [reg, held] : row.values)
      values.push_back({{"register", reg}, {"field", FieldName(held.value, kEnglish)}, {"value", ValueJson(held.value)},
                        {"text", ValueText(held.value)}, {"age_s", static_cast<double>(now - held.atUs) / kUsPerSecond}});
    stations.push_back({{"station", station}, {"requests", row.requests}, {"per_minute", row.PerMinute(now)},
                        {"reply_ms_median", median ? json(*median) : json()},
                        {"reply_ms_worst", row.replies > 0 ? json(row.worstMs) : json()}, {"timeouts", row.timeouts},
                        {"crc_errors", row.crcErrors}, {"exceptions", row.exceptions}, {"values", values}});
    plain += "station " + std::to_string(station) + ": " + std::to_string(row.requests) + " requests (" +
             MsText(row.PerMinute(now)) + "/min), reply " + (median ? MsText(*median) : "-") + "/" +
             (row.replies > 0 ? MsText(row.worstMs) : "-") + " ms (median/worst), " + std::to_string(row.timeouts) +
             " time-outs, " + std::to_string(row.crcErrors) + " CRC errors, " + std::to_string(row.exceptions) +
             " exceptions\n";
    if (!row.values.empty()) plain += "  " + ValuesText(row, now, kEnglish) + "\n";
  }
  json summary{{"seconds", seconds}, {"line", LineText(line)}, {"frames", t.frames}, {"good_frames", t.goodFrames},
               {"crc_failed", t.crcFailed}, {"replies_without_request", t.orphans}, {"not_a_frame_bytes", t.noFrameBytes},
               {"exchanges", t.exchanges}, {"bytes_read", listener.BytesRead()}, {"stations", stations}};
  plain += "line " + LineText(line) + ": " + std::to_string(t.frames) + " frames in " + MsText(seconds) + " s, " +
           std::to_string(t.crcFailed) + " failed their CRC, " + std::to_string(t.orphans) +
           " replies without request, " + std::to_string(t.noFrameBytes) + " bytes not a frame\n";
  if (capture != nullptr) {
    summary["capture"] = {{"file", capture->Path()}, {"frames", capture->Frames()},
                          {"end", CaptureEndText(*capture, kEnglish)}};
    plain += "capture " + capture->Path() + ": " + CaptureEndText(*capture, kEnglish) + "\n";
  }
  if (o.json) {
    std::cout << JsonText({{"summary", summary}}) << std::endl;
  } else {
    std::cout << plain << std::flush;
  }
}

}  // namespace

// CLI11 checks the limits' ranges; 0 for either limit means none.
void AddCaptureOptions(CLI::App& app, Options& o) {
  app.add_option("--capture", o.capture,
                 "write every frame sent and received (listen: heard) to FILE, a pcapng capture Wireshark and tshark "
                 "open as Modbus RTU; an existing FILE is left alone")
      ->type_name("FILE");
  app.add_option("--capture-limit-mb", o.captureLimitMb, "the capture ends at this size (MiB; 0: no limit)")
      ->check(CLI::Range(0.0, 1e6));
  app.add_option("--capture-limit-s", o.captureLimitS, "the capture ends this many seconds after its first frame (0: no limit)")
      ->check(CLI::Range(0.0, 1e9));
}

CLI::App* AddListenCommand(CLI::App& app, ListenArgs& args) {
  CLI::App* listen = app.add_subcommand(
      "listen", "hear the line without ever sending on it: each exchange decoded (the module's fields where the "
                "registers are the module's), then a summary per station; exit 0 when valid frames were heard, 3 when "
                "none");
  listen->add_option("--duration", args.durationS, "seconds to listen (default: until Ctrl+C)")->check(CLI::Range(0.0, 1e9));
  listen->add_flag("--identify", args.identify,
                   "find the line's rate and parity first by listening at each for a few seconds");
  return listen;
}

namespace {

// --identify: each rate and parity in turn until frames pass their CRC; the settings found
// (the listener is left at them), or nothing. `portFailed` says why it ended early.
std::optional<SerialLine> IdentifyLine(Listener& listener, const SerialLine& start, bool& portFailed) {
  // Candidates start from the asked line. Events dropped while switching lines are discarded.
  LineGuess guess(GuessCandidates(start));
  guess.Begin(listener.NowUs());
  std::vector<ListenEvent> dropped;
  listener.SetLine(*guess.Current(), dropped);
  std::cerr << "tq70ctl: listening at " << LineText(*guess.Current()) << std::endl;
  // The search ends when the guess is over, a stop is asked or the port fails.
  while (!guess.Over() && !StopRequested() && !portFailed) {
    std::vector<ListenEvent> heard;
    const std::uint64_t before = listener.BytesRead();
    portFailed = !listener.Poll(heard);
    // Each poll counts what was heard and the bytes newly read; Advance moves to the next
    // candidate, and Current may then be empty.
    guess.Count(heard, listener.BytesRead() - before);
    if (guess.Advance(listener.NowUs()) && guess.Current()) {
      listener.SetLine(*guess.Current(), dropped);
      std::cerr << "tq70ctl: listening at " << LineText(*guess.Current()) << std::endl;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  const auto found = guess.Found();
  if (!found) return std::nullopt;
  // The listener is set back to the found line and its table is cleared, so the summary counts
  // only what is heard after the search.
  listener.SetLine(*found, dropped);
  listener.ClearTable();
  std::cerr << "tq70ctl: the line runs at " << LineText(*found) << std::endl;
  return found;
}

}  // namespace

int Program::Listen(const ListenArgs& args) {
  SerialLine line = Line();
  Session& s = NewSession();
  CatchStopSignals();
  // The listener is given the adapter latency plus one poll interval as its margin.
  Listener listener(s.Sio(), SystemListenClocks(), kAdapterLatencyMs + kPollMs);
  if (const int err = listener.Open(s.Port(), line))
    throw PortError("cannot open " + s.PortName() + ": " + ExplainOpenError(err, kEnglish));
  s.StartCapture();
  bool portFailed = false;
  if (args.identify) {
    const auto found = IdentifyLine(listener, line, portFailed);
    // With no line found and a working port, listening ends with kNoReply. A failed port skips the
    // loop and ends later with kPortError.
    if (!found && !portFailed) {
      listener.Close();
      return ReportFailure(o_.json, "no_reply", "no rate and parity at which frames pass their CRC", kNoReply);
    }
    if (found) line = *found;
  }
  Printer printer(o_, listener, s.Capture());
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  std::vector<ListenEvent> heard;
  // A duration of 0 or less listens until a stop is asked.
  while (!StopRequested() && !portFailed && (args.durationS <= 0 || elapsed() < args.durationS)) {
    heard.clear();
    portFailed = !listener.Poll(heard);
    printer.Print(heard);
    s.ReportCaptureEnd();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  heard.clear();
  // The events Finish returns after the loop are printed like the others before the port closes.
  listener.Finish(heard);
  printer.Print(heard);
  listener.Close();
  // The capture is closed before the summary reads its frame count and how it ended.
  if (s.Capture() != nullptr) s.Capture()->Close();
  PrintSummary(o_, listener, line, elapsed(), s.Capture());
  // A failed port is reported ahead of an empty line, even when no frame was heard.
  if (portFailed) return ReportFailure(o_.json, "port_failed", "the port stopped working while listening", kPortError);
  if (listener.Table().Totals().goodFrames == 0)
    return ReportFailure(o_.json, "no_reply", "no valid frame heard on " + s.PortName(), kNoReply);
  return kDone;
}

}  // namespace tq70::cli
