// read temps, apply and the helpers of log and scan on several modules of one line
// (--stations LIST): each module in turn at its own station, a report per module.
#include <chrono>
#include <iostream>

#include "cli/Cli.h"
#include "cli/Program.h"
#include "module/Bus.h"
#include "module/TemperatureCsv.h"

namespace tq70::cli {

using module::ModuleClient;
using module::ModuleError;

// Both callers parse the list before opening a session, so a list that ParseStationList refuses
// ends the command as a usage error with the parser's reason and nothing sent.
std::vector<std::uint8_t> Program::Stations(const std::string& text) {
  std::string why;
  auto stations = module::ParseStationList(text, why);
  if (!stations) throw UsageError("--stations \"" + text + "\": " + why);
  return *stations;
}

// kDone when no module failed. kNoReply only when every station asked was silent; any other mix of
// failures gives kRefused. Example: 3 stations, 2 silent and 1 refusing, gives failed 3 and silent
// 2, so kRefused.
int Program::BusExitCode(std::size_t modules, std::size_t silent, std::size_t failed) {
  if (failed == 0) return kDone;
  return silent == modules ? kNoReply : kRefused;
}

// All stations are polled in one PollTemps call, then each result becomes a JSON entry and a CSV
// row. A module that failed gets null temps, its failure key and message, and a line on standard
// error.
int Program::ReadOnStations(const std::string& what, const std::string& text) {
  if (what != "temps") throw UsageError("--stations: only read temps asks several modules");
  const std::vector<std::uint8_t> stations = Stations(text);
  const SerialLine line = Line();
  ModuleClient& c = NewSession(true).Client(line);
  const auto poll = module::PollTemps(c, stations);
  // A single timestamp, taken after the whole poll, stamps every module's row.
  const auto now = std::chrono::system_clock::now();
  json modules = json::array();
  std::string plain = module::TemperatureCsv::HeaderLine(module::CsvColumns::WithStation) + "\n";
  std::size_t silent = 0, failed = 0;
  for (const module::ModuleTemps& m : poll) {
    json entry{{"station", m.station}};
    if (m.temps) {
      json temps = json::array();
      for (const std::int16_t t : *m.temps) temps.push_back(Temperature(t));
      entry["temps"] = temps;
    } else {
      entry["temps"] = nullptr;
      entry["failure"] = FailureKey(*m.failure);
      entry["error"] = m.failure->what();
      std::cerr << "tq70ctl: station " << int{m.station} << ": " << m.failure->what() << std::endl;
      ++failed;
      // Only NoReply failures count as silent; this is what BusExitCode compares with the number
      // of stations.
      silent += m.failure->kind() == ModuleError::Kind::NoReply ? 1 : 0;
    }
    modules.push_back(entry);
    // A failed module still gets its CSV row, written from its empty temps.
    plain += module::TemperatureCsv::RowLine(now, m.station, m.temps) + "\n";
  }
  Print({{"modules", modules}}, plain);
  return BusExitCode(stations.size(), silent, failed);
}

// Applies one profile, without its station, to each station in turn through a single session and
// client. For each station it resets the line, reads the configuration, plans and lists the
// changes, then stops on a refusal, reports a match, prints frames for a dry run, or applies. A
// PortFailed ends the whole run by propagating. Other failures are recorded for that station and
// the loop moves on.
int Program::ApplyOnStations(const std::string& file, bool dryRun, const std::string& text) {
  const std::vector<std::uint8_t> stations = Stations(text);
  std::optional<module::Profile> profile = LoadProfile(file);
  if (!profile) return kUsage;
  profile->station.reset();  // each module keeps its own
  const SerialLine line = Line();
  Session& session = NewSession(true);
  ModuleClient& c = session.Client(line);
  json modules = json::array();
  std::string plain;
  std::size_t silent = 0, failed = 0;
  bool interrupted = false;
  for (const std::uint8_t station : stations) {
    if (StopRequested()) {
      interrupted = true;
      break;
    }
    json entry{{"station", station}};
    plain += "station " + std::to_string(station) + ":\n";
    // fail pushes the entry itself, so every call is followed by continue or break, which skips
    // the push at the loop's end and keeps each station to one entry.
    auto fail = [&](const std::string& key, const std::string& message) {
      entry["error"] = message;
      entry["failure"] = key;
      plain += "tq70ctl: " + message + "\n";
      ++failed;
      modules.push_back(entry);
    };
    // The module before may have moved the line with its restart; this one is still on it.
    session.EndOnStop(true);
    // A line that cannot be set is thrown as PortFailed, which ends every remaining station rather
    // than one.
    if (!c.link().SetLine(line)) throw ModuleError(ModuleError::Kind::PortFailed, {module::Subject::Act::NewSettings});
    c.SetStation(station);
    module::ApplyPlan plan;
    try {
      plan = module::PlanApply(c.ReadConfig(), *profile);
    } catch (const ModuleError& e) {
      // Rethrown so that the port failure ends the command; only the other kinds become this
      // station's failure.
      if (e.kind() == ModuleError::Kind::PortFailed) throw;
      silent += e.kind() == ModuleError::Kind::NoReply ? 1 : 0;
      fail(FailureKey(e), e.what());
      continue;
    }
    json changes = json::array();
    for (const auto& w : plan.writes) {
      changes.push_back({{"what", w.Name()}, {"from", w.from}, {"to", w.to}});
      plain += w.Name() + ": " + w.from + " -> " + w.to + "\n";
    }
    entry["changes"] = changes;
    // The changes were already listed, so a refused plan still shows what it would have written.
    if (plan.refusal) {
      fail("usage", plan.refusal->Describe() + "; nothing was written");
      continue;
    }
    entry["restart"] = plan.restart;
    if (plan.writes.empty()) {
      entry["steps"] = json::array();
      plain += "the module already matches the profile; nothing written\n";
    } else if (dryRun) {
      json frames = json::array();
      for (const ByteArray& f : module::PlanFrames(plan, c)) {
        frames.push_back(Hex(f));
        plain += "would send: " + Hex(f) + "\n";
      }
      entry["frames"] = frames;
    } else {
      // From the first write on, a signal ends the plan between two steps.
      session.EndOnStop(false);
      const module::ApplyReport report = module::Apply(c, plan, StopRequested);
      entry["steps"] = StepList(report, plain);
      entry["verified"] = report.Succeeded();
      // Set before the failure check so that a run both interrupted and failing still exits with
      // the stop code.
      if (report.interrupted) interrupted = true;
      if (report.failure) {
        fail(FailureKey(*report.failure), report.failure->what());
        continue;
      }
      if (report.interrupted) {
        fail("interrupted", "interrupted; the steps not sent were left out");
        // After an interruption the remaining stations are not tried; the entries so far are still
        // printed.
        break;
      }
      plain += "the module matches the profile\n";
    }
    modules.push_back(entry);
  }
  Print({{"dry_run", dryRun}, {"modules", modules}}, plain);
  // An interruption's exit code takes precedence over the bus result.
  if (interrupted) return StopExitCode();
  return BusExitCode(stations.size(), silent, failed);
}

}  // namespace tq70::cli
