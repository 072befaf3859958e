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

std::optional<double> DecimalOf(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double value = 0;
  if (!(in >> value) || !in.eof() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// "1,2,5", "1-4" or "all": the channels in the reference.
std::array<bool, kChannels> ChannelList(const std::string& text) {
  std::array<bool, kChannels> chosen{};
  if (Lower(text) == "all") {
    chosen.fill(true);
    return chosen;
  }
  std::stringstream pieces(text);
  for (std::string piece; std::getline(pieces, piece, ',');) {
    const auto dash = piece.find('-');
    const auto first = WholeNumber(piece.substr(0, dash));
    const auto last = dash == std::string::npos ? first : WholeNumber(piece.substr(dash + 1));
    if (!first || !last || *first < 1 || *last > kChannels || *first > *last)
      throw UsageError("--channels: give channels 1 to 8 like 1,2,5 or 1-4 or all, not \"" + text + "\"");
    for (long long ch = *first; ch <= *last; ++ch) chosen[static_cast<std::size_t>(ch - 1)] = true;
  }
  return chosen;
}

std::string Degrees(std::optional<double> value, int decimals) {
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  return text;
}

json Number(std::optional<double> value, int decimals) {
  if (!value) return nullptr;
  const double scale = std::pow(10.0, decimals);
  return std::round(*value * scale) / scale;
}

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

}  // namespace

int Program::Calibrate(const CalibrateArgs& args, const RecordArgs& record) {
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
  if (args.samples < 1 || args.samples > module::kMaxSamples) throw UsageError("--samples: give 1 to 1000 readings");
  if (!(args.intervalS >= 0.05 && args.intervalS <= 60)) throw UsageError("--interval: give 0.05 to 60 seconds");
  if (!(args.maxSpread >= 0 && args.maxSpread <= module::kMaxSpreadLimit)) throw UsageError("--max-spread: give 0 to 100 degrees");
  settings.samples = args.samples;
  settings.intervalMs = static_cast<int>(std::lround(args.intervalS * 1000));
  settings.maxSpread = args.maxSpread;
  CheckRecordTarget(record);

  module::ModuleClient& client = NewSession().Client(Line());
  CatchStopSignals();
  const auto wait = [](int ms) {
    for (int waited = 0; waited < ms && !StopRequested(); waited += 5) module::SleepMs(std::min(5, ms - waited));
    return !StopRequested();
  };
  const auto progress = [this](int pass, int reading, int of) {
    if (!o_.json)
      std::cerr << "\r" << (pass == 0 ? "reading" : "checking") << " " << reading << "/" << of << std::flush
                << (reading == of ? "\n" : "");
  };
  const module::CalibrationRun run = module::Calibrate(client, settings, args.dryRun, wait, progress);

  json channels = json::array();
  std::string table = "station " + std::to_string(client.AnsweredBy()) + (args.dryRun ? " (dry run)" : "") +
                      "\nchannel  reference  mean      spread  offset  new     residual  state\n";
  bool allCalibrated = true;
  for (const ChannelCalibration& c : run.channels) {
    if (!c.reference) continue;
    const bool calibrated = c.state == CalibrationState::Written || c.state == CalibrationState::Unchanged;
    allCalibrated = allCalibrated && calibrated;
    const double before = c.offsetBefore / 10.0;
    const std::optional<double> after =
        args.dryRun && calibrated ? std::optional<double>(*c.needed / 10.0) : std::optional<double>(c.offsetAfter / 10.0);
    channels.push_back({{"channel", c.channel},
                        {"reference", Number(c.reference, 2)},
                        {"mean", Number(c.mean, 2)},
                        {"spread", Number(c.spread, 1)},
                        {"offset_before", Number(before, 1)},
                        {"offset_after", Number(after, 1)},
                        {"residual", Number(c.residual, 2)},
                        {"state", module::StateName(c.state)}});
    char line[160];
    std::snprintf(line, sizeof line, "CH%-6d %-10s %-9s %-7s %-7s %-7s %-9s %s", c.channel,
                  Degrees(c.reference, 1).c_str(), Degrees(c.mean, 2).c_str(), Degrees(c.spread, 1).c_str(),
                  Degrees(before, 1).c_str(), Degrees(after, 1).c_str(), Degrees(c.residual, 2).c_str(),
                  module::StateName(c.state));
    table += line;
    if (const std::string why = Reason(c, settings.maxSpread); !why.empty()) table += "  (" + why + ")";
    table += "\n";
  }
  json result{{"station", client.AnsweredBy()}, {"dry_run", args.dryRun}, {"channels", channels}};
  int exit = args.dryRun ? (allCalibrated ? kDone : kRefused) : (run.verified ? kDone : kRefused);
  if (run.write && !run.write->Succeeded()) {
    result["error"] = run.write->failure->what();
    table += "the offsets were not written: " + std::string(run.write->failure->what()) + "\n";
    exit = ExitFor(*run.write->failure);
  } else if (run.cancelled) {
    result["error"] = "stopped";
    table += "stopped before the end; nothing further was written\n";
    exit = kRefused;
  } else if (!args.dryRun) {
    table += run.verified ? "every channel ends within 0.1 of its reference\n"
                          : "some channels are not within 0.1 of their reference\n";
  }
  if (!args.dryRun) result["verified"] = run.verified;
  if (!record.file.empty() && !args.dryRun && !run.cancelled) {
    module::CommissioningRecord page = module::ReadRecord(client);
    page.calibration = run.channels;
    const std::string written = WriteRecord(record, page);
    result["record"] = record.file;
    table += "record written to " + written + "\n";
  }
  Print(result, table);
  return exit;
}

}  // namespace tq70::cli
