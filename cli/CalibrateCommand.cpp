// calibrate: each chosen channel's offset set against a reference temperature.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "cli/Cli.h"
#include "cli/Program.h"
#include "module/Calibration.h"

namespace tq70::cli {
namespace {

using module::CalibrationState;
using module::ChannelCalibration;
using module::kChannels;

// The classic locale makes '.' the decimal point whatever the user's locale. Trailing text, empty
// input, infinity and NaN are all refused. Example: "21.5" gives 21.5, but "21,5" stops at the
// comma, so eof is false and nothing is returned.
std::optional<double> DecimalOf(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double value = 0;
  if (!(in >> value) || !in.eof() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// "1,2,5", "1-4" or "all": the channels in the reference.
std::array<bool, kChannels> ChannelList(const std::string& text) {
  // Each comma-separated piece is one channel or an A-B range, and one bad piece refuses the whole
  // text. Overlaps simply merge. Example: "1-3,7" chooses indices 0, 1, 2 and 6; "3-1" is refused
  // because first > last.
  std::array<bool, kChannels> chosen{};
  if (Lower(text) == "all") {
    chosen.fill(true);
    return chosen;
  }
  std::stringstream pieces(text);
  for (std::string piece; std::getline(pieces, piece, ',');) {
    const auto dash = piece.find('-');
    const auto first = WholeNumber(piece.substr(0, dash));
    // Without a dash, substr(0, npos) is the whole piece, so the range is one channel.
    const auto last = dash == std::string::npos ? first : WholeNumber(piece.substr(dash + 1));
    if (!first || !last || *first < 1 || *last > kChannels || *first > *last)
      throw UsageError("--channels: give channels 1 to 8 like 1,2,5 or 1-4 or all, not \"" + text + "\"");
    for (long long ch = *first; ch <= *last; ++ch) chosen[static_cast<std::size_t>(ch - 1)] = true;
  }
  return chosen;
}

// "-" stands for an absent value; otherwise the value is printed with exactly decimals places,
// e.g. 21.456 at 2 gives "21.46".
std::string Degrees(std::optional<double> value, int decimals) {
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  return text;
}

// Rounds for the JSON output rather than formatting as text. Example: 21.456 at 2 gives
// round(2145.6) / 100 = 21.46. An absent value becomes null.
json Number(std::optional<double> value, int decimals) {
  if (!value) return nullptr;
  const double scale = std::pow(10.0, decimals);
  return std::round(*value * scale) / scale;
}

// Only Fault, Unsettled and OutOfRange have a reason; every other state returns empty, and the
// table adds nothing. needed is in tenths of a degree, so -135 prints as -13.5.
std::string Reason(const ChannelCalibration& c, double maxSpread) {
  switch (c.state) {
    case CalibrationState::Fault: return "sensor fault: not written";
    case CalibrationState::Unsettled:
      return "readings spread " + Degrees(c.spread, 1) + " > " + Degrees(maxSpread, 1) + ": probe not settled, not written";
    case CalibrationState::OutOfRange:
      return "needs offset " + Degrees(*c.needed / 10.0, 1) + ", outside -12.8 to 12.7: not written";
    default: return {};
  }
}

// What the table says of one channel: its state and the offset after the run (nothing:
// not known).
struct Shown {
  std::string state;
  std::optional<double> after;
};

// Offsets are stored in tenths, so offsetBefore -5 shows as -0.5. A dry run shows the proposed
// offset for channels it would calibrate and the old one otherwise. With no proposal the readings
// were stopped. When the write failed on a channel meant to be written, a read-back decides
// between written and not-written; without one the state and offset are unknown.
Shown ShownChannel(const ChannelCalibration& c, const module::CalibrationRun& run, bool dryRun) {
  const bool calibrated = c.state == CalibrationState::Written || c.state == CalibrationState::Unchanged;
  const double before = c.offsetBefore / 10.0;
  if (dryRun) return {module::StateName(c.state), calibrated ? *c.needed / 10.0 : before};
  if (!run.proposed) return {"stopped", before};
  const bool writeFailed = run.write && !run.write->Succeeded();
  if (writeFailed && c.state == CalibrationState::Written) {
    if (!run.readBack) return {"unknown", std::nullopt};
    return {c.offsetAfter == *c.needed ? "written" : "not-written", c.offsetAfter / 10.0};
  }
  return {module::StateName(c.state), c.offsetAfter / 10.0};
}

// The table of the chosen channels, each also an entry of `channels`.
std::string Table(const module::CalibrationRun& run, bool dryRun, double maxSpread, json& channels) {
  // Channels without a reference were not chosen and are left out of both the table and the JSON.
  // A reason is added only when a proposal was made.
  std::string table = "channel  reference  mean      spread  offset  new     residual  state\n";
  for (const ChannelCalibration& c : run.channels) {
    if (!c.reference) continue;
    const Shown shown = ShownChannel(c, run, dryRun);
    const double before = c.offsetBefore / 10.0;
    channels.push_back({{"channel", c.channel},
                        {"reference", Number(c.reference, 2)},
                        {"mean", Number(c.mean, 2)},
                        {"spread", Number(c.spread, 1)},
                        {"offset_before", Number(before, 1)},
                        {"offset_after", Number(shown.after, 1)},
                        {"residual", Number(c.residual, 2)},
                        {"state", shown.state}});
    char line[160];
    std::snprintf(line, sizeof line, "CH%-6d %-10s %-9s %-7s %-7s %-7s %-9s %s", c.channel,
                  Degrees(c.reference, 1).c_str(), Degrees(c.mean, 2).c_str(), Degrees(c.spread, 1).c_str(),
                  Degrees(before, 1).c_str(), shown.after ? Degrees(shown.after, 1).c_str() : "?",
                  Degrees(c.residual, 2).c_str(), shown.state.c_str());
    table += line;
    if (const std::string why = run.proposed ? Reason(c, maxSpread) : ""; !why.empty()) table += "  (" + why + ")";
    table += "\n";
  }
  return table;
}

// Whether every channel the proposals wrote holds its new offset, as read back.
bool AllWritten(const module::CalibrationRun& run) {
  // Only channels meant to be written are compared with their needed offset, so a run that wrote
  // no channel counts as all written.
  for (const ChannelCalibration& c : run.channels)
    if (c.state == CalibrationState::Written && c.offsetAfter != *c.needed) return false;
  return true;
}

// An Unknown step is one whose effect on the module was not confirmed, which is why WriteFailure
// says the offsets may have been written.
bool AnyUnknownStep(const module::ApplyReport& report) {
  for (const auto& step : report.steps)
    if (step.state == module::ApplyStep::State::Unknown) return true;
  return false;
}

// How a run ended, in words (empty when it went its whole way) and as an exit code.
struct Ending {
  std::string error;
  int exit = kDone;
};

// A write that failed: what the module holds is said as far as it is known.
Ending WriteFailure(const module::CalibrationRun& run) {
  // Called only when a write has failed and carries a failure. The cases are tried in order: a
  // read-back matching every written channel; any other read-back; no read-back but an unconfirmed
  // step; none of these. The exit code comes from the write failure in every case.
  const module::ModuleError& e = *run.write->failure;
  const std::string why = e.what();
  const int exit = Program::ExitFor(e);
  if (run.readBack && AllWritten(run))
    return {"the offsets were written, as read back after the write failed (" + why + "); the check was not made", exit};
  if (run.readBack)
    return {"the offsets were not written (" + why + "); read back, the module holds those in the \"new\" column", exit};
  if (AnyUnknownStep(*run.write))
    return {"the offsets may have been written (" + why + "); they could not be read back", exit};
  return {"the offsets were not written: " + why, exit};
}

Ending EndingOf(const module::CalibrationRun& run, bool dryRun, bool allCalibrated) {
  // The order gives precedence to a failed write, then a failed check, then a stop. Only a run
  // with none of these is judged by its outcome.
  if (run.write && !run.write->Succeeded() && run.write->failure) return WriteFailure(run);
  const bool written = run.write && run.write->Succeeded();
  if (run.failure)
    return {std::string(written ? "the offsets were written and are in force (the \"new\" column); " : "") +
                "the check that followed failed: " + run.failure->what(),
            Program::ExitFor(*run.failure)};
  if (run.cancelled)
    return {written ? "stopped before the check; the offsets written are in force (the \"new\" column)"
                    : "stopped before the end; nothing was written",
            StopExitCode()};
  // A dry run writes nothing, so its success depends on every chosen channel being calibratable; a
  // real run depends on the check.
  if (dryRun) return {{}, allCalibrated ? kDone : kRefused};
  return {{}, run.verified ? kDone : kRefused};
}

// The checks of calibrate's arguments, as settings; UsageError names the one refused.
module::CalibrationSettings SettingsOf(const CalibrateArgs& args) {
  module::CalibrationSettings settings;
  const auto chosen = ChannelList(args.channels);
  std::optional<double> reference;
  if (!args.reference.empty()) {
    reference = DecimalOf(args.reference);
    if (!reference || *reference < module::kReferenceMinDegrees || *reference > module::kReferenceMaxDegrees)
      throw UsageError("--ref: give the reference temperature in degrees, not \"" + args.reference + "\"");
  }
  for (std::size_t i = 0; i < kChannels; ++i)
    if (chosen[i]) settings.reference[i] = reference;
  for (const std::string& entry : args.channelReferences) {
    const auto equals = entry.find('=');
    const auto channel = WholeNumber(entry.substr(0, equals));
    // A missing '=' or an unreadable value becomes NaN. The negated range test below is true for
    // NaN, so such entries are refused.
    const double value = equals == std::string::npos ? NAN : DecimalOf(entry.substr(equals + 1)).value_or(NAN);
    if (!channel || *channel < 1 || *channel > kChannels || !(value >= module::kReferenceMinDegrees && value <= module::kReferenceMaxDegrees))
      throw UsageError("--ref-channel: give CH=T, a channel 1 to 8 and degrees, not \"" + entry + "\"");
    settings.reference[static_cast<std::size_t>(*channel - 1)] = value;
  }
  bool any = false;
  for (std::size_t i = 0; i < kChannels; ++i) {
    if (chosen[i] && !settings.reference[i])
      throw UsageError("--ref: CH" + std::to_string(i + 1) + " has no reference (give --ref T or --ref-channel " +
                       std::to_string(i + 1) + "=T)");
    any = any || settings.reference[i].has_value();
  }
  if (!any) throw UsageError("--ref: give the reference temperature");
  if (args.samples < 1 || args.samples > module::kMaxSamples)
    throw UsageError("--samples " + std::to_string(args.samples) + ": give 1 to 1000 readings");
  // Written as a negated range so that a NaN interval is also refused.
  if (!(args.intervalS >= 0.05 && args.intervalS <= 60)) throw UsageError("--interval " + NumberText(args.intervalS) + ": give 0.05 to 60 seconds");
  if (!(args.maxSpread >= 0 && args.maxSpread <= module::kMaxSpreadLimit))
    throw UsageError("--max-spread " + NumberText(args.maxSpread) + ": give 0 to 100 degrees");
  settings.samples = args.samples;
  // Seconds become whole milliseconds, rounded: 0.25 gives 250.
  settings.intervalMs = static_cast<int>(std::lround(args.intervalS * 1000));
  settings.maxSpread = args.maxSpread;
  return settings;
}

}  // namespace

// The arguments and the record target are checked before the session is opened, so a bad argument
// sends nothing. The run, table, ending and optional record follow in that order, and the table is
// printed even when the record fails.
int Program::Calibrate(const CalibrateArgs& args, const RecordArgs& record) {
  const module::CalibrationSettings settings = SettingsOf(args);
  CheckRecordTarget(record);

  // A stop signal ends the readings at their next wait; the write is carried to its end.
  module::ModuleClient& client = NewSession(true).Client(Line());
  // Waits in slices of at most 5 ms, checking for a stop between them; 12 ms sleeps 5, 5 and 2.
  // Returning false tells module::Calibrate a stop was requested.
  const auto wait = [](int ms) {
    for (int waited = 0; waited < ms && !StopRequested(); waited += 5) module::SleepMs(std::min(5, ms - waited));
    return !StopRequested();
  };
  // Progress appears only without --json, on standard error. A carriage return rewrites the line,
  // and a newline follows the last reading. Pass 0 is the readings; any later pass is the check.
  const auto progress = [this](int pass, int reading, int of) {
    if (!o_.json)
      std::cerr << "\r" << (pass == 0 ? "reading" : "checking") << " " << reading << "/" << of << std::flush
                << (reading == of ? "\n" : "");
  };
  const module::CalibrationRun run = module::Calibrate(client, settings, args.dryRun, wait, progress);

  json channels = json::array();
  std::string table = "station " + std::to_string(client.AnsweredBy()) + (args.dryRun ? " (dry run)" : "") + "\n" +
                      Table(run, args.dryRun, settings.maxSpread, channels);
  // Only channels with a reference count; EndingOf uses this for the dry run's exit code.
  bool allCalibrated = true;
  for (const ChannelCalibration& c : run.channels)
    if (c.reference) allCalibrated = allCalibrated && (c.state == CalibrationState::Written || c.state == CalibrationState::Unchanged);
  json result{{"station", client.AnsweredBy()}, {"dry_run", args.dryRun}, {"channels", channels}};
  Ending ending = EndingOf(run, args.dryRun, allCalibrated);
  if (!ending.error.empty()) {
    result["error"] = ending.error;
    table += ending.error + "\n";
  } else if (!args.dryRun) {
    table += run.verified ? "every channel ends within 0.1 of its reference\n"
                          : "some channels are not within 0.1 of their reference\n";
  }
  if (!args.dryRun) result["verified"] = run.verified;
  // A record is written only for a real run that was neither stopped nor ended by a failed check.
  // It takes the module's record as read and replaces its calibration with this run's channels.
  if (!record.file.empty() && !args.dryRun && !run.cancelled && !run.failure) {
    // The table is printed whatever becomes of the record.
    try {
      module::CommissioningRecord page = module::ReadRecord(client);
      page.calibration = run.channels;
      const std::string written = WriteRecord(record, page);
      result["record"] = record.file;
      table += "record written to " + written + "\n";
    } catch (const WriteError& e) {
      // A record failure changes the exit code only when the run itself succeeded; an earlier
      // failure's code is kept.
      ending.exit = ending.exit == kDone ? kWriteError : ending.exit;
      result["record_error"] = e.what();
      table += std::string(e.what()) + "\n";
    } catch (const module::ModuleError& e) {
      ending.exit = ending.exit == kDone ? ExitFor(e) : ending.exit;
      result["record_error"] = std::string("the record could not be read: ") + e.what();
      table += "the record could not be read: " + std::string(e.what()) + "\n";
    }
  }
  Print(result, table);
  return ending.exit;
}

}  // namespace tq70::cli
