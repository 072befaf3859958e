// commission: a crate of new modules at their factory settings, one after another, each
// given the profile with the next station, calibrated when asked, and recorded.
#include <cmath>
#include <filesystem>
#include <iostream>

#include "cli/Cli.h"
#include "cli/Program.h"
#include "cli/RecordPdfOutput.h"
#include "module/Commissioning.h"
#include "module/TextFile.h"

namespace tq70::cli {
namespace {

// The factory address and line as the waiting prompt shows them; for example station 1 at 9600
// with no parity and one stop bit gives "station 1 at 9600 none 1". Any parity other than odd or
// even prints as "none".
std::string FactoryText(int station, const SerialLine& line) {
  const char* parity = line.parity == Parity::Odd ? "odd" : line.parity == Parity::Even ? "even" : "none";
  return "station " + std::to_string(station) + " at " + std::to_string(line.rate) + " " + parity + " " +
         (line.twoStopBits ? "2" : "1");
}

// The loop's settings from the arguments: the profile, the range and the calibration;
// UsageError naming what is wrong.
module::CommissionSettings SettingsOf(const CommissionArgs& args) {
  module::CommissionSettings settings;
  std::string why;
  // The profile is read only up to kProfileSizeLimit; when the read fails, `why` holds the reason
  // that goes into the UsageError.
  const auto text = module::ReadSmallFile(args.profile, module::kProfileSizeLimit, why);
  if (!text) throw UsageError(args.profile + ": cannot read the profile: " + why);
  const module::ProfileParse parsed = module::ParseProfile(*text);
  if (!parsed.profile) {
    std::string problems;
    // Every problem is put on its own indented line, so one refusal lists all of them.
    for (const auto& p : parsed.problems) problems += "\n  " + p.where + ": " + p.what;
    throw UsageError(args.profile + ": the profile is refused:" + problems);
  }
  settings.profile = *parsed.profile;
  // "5-9" gives dash 1, first 5 and last 9. "12" has no dash, so substr(0, npos) takes the whole
  // text and last equals first, 12. The range must lie within 1 to 247 and must not run backwards.
  const auto dash = args.stations.find('-');
  const auto first = WholeNumber(args.stations.substr(0, dash));
  const auto last = dash == std::string::npos ? first : WholeNumber(args.stations.substr(dash + 1));
  if (!first || !last || *first < 1 || *last > 247 || *first > *last)
    throw UsageError("--stations " + args.stations + ": give A-B with 1 <= A <= B <= 247, or one station");
  settings.firstStation = static_cast<int>(*first);
  settings.lastStation = static_cast<int>(*last);
  // Calibration is set only when --calibrate-ref is given. The one reference fills every entry of
  // the reference array.
  if (!args.calibrateRef.empty()) {
    const auto reference = Module1::ParseDecimal(args.calibrateRef);
    if (!reference || !std::isfinite(*reference) || *reference < module::kReferenceMinDegrees ||
        *reference > module::kReferenceMaxDegrees)
      throw UsageError("--calibrate-ref: give the reference temperature in degrees, not \"" + args.calibrateRef + "\"");
    module::CalibrationSettings calibration;
    calibration.reference.fill(*reference);
    settings.calibration = calibration;
  }
  return settings;
}

// The record's PDF path is the folder joined with RecordBaseName(station, id) plus ".pdf".
// JsonPathBeside derives the JSON path from it.
std::string RecordPdfIn(const std::string& folder, int station, std::uint16_t id) {
  return (std::filesystem::path(folder) / (module::RecordBaseName(station, id) + ".pdf")).string();
}

// A module given its station and restarted must get its record: the folder is tried first.
void CheckRecordFolder(const CommissionArgs& args, int firstStation) {
  std::error_code error;
  if (args.recordDir.empty() || !std::filesystem::is_directory(args.recordDir, error))
    throw UsageError("--record-dir " + args.recordDir + ": no such folder");
  // The module ID is not known before a module is found, so the folder is checked with ID 0 for
  // the first station. A folder that fails gives a usage error before any module is given a
  // station.
  if (const std::string problem = module::RecordPathProblem(RecordPdfIn(args.recordDir, firstStation, 0));
      !problem.empty())
    throw UsageError("--record-dir " + args.recordDir + ": the records cannot be written there: " + problem);
}

// The run's last line: stopped, halted at a module, or done.
std::string EndLine(const module::CommissionOutcome& outcome, const module::CommissionSettings& settings) {
  const std::string done = std::to_string(outcome.modules.size()) + " module(s) done\n";
  // The next station is the first station plus the modules already handled; for example first 10
  // with 3 modules gives "stopped before station 13".
  if (outcome.stopped)
    return "stopped before station " +
           std::to_string(settings.firstStation + static_cast<int>(outcome.modules.size())) + "; " + done;
  // A last module that is not done is the one the loop halted at, so only size() - 1 modules count
  // as done.
  if (!outcome.modules.empty() && !outcome.modules.back().Done()) {
    const module::CommissionedModule& failed = outcome.modules.back();
    return "commission stopped at station " + std::to_string(failed.station) + " (module ID " +
           std::to_string(failed.foundId) + "): " + failed.failure + "; " +
           std::to_string(outcome.modules.size() - 1) + " module(s) done\n";
  }
  if (outcome.Succeeded())
    return "stations " + std::to_string(settings.firstStation) + "-" + std::to_string(settings.lastStation) +
           " commissioned\n";
  // Not stopped, not halted and not succeeded leaves no end line.
  return {};
}

}  // namespace

// A module's entry and line: its files when it was commissioned, else why not and, once
// its profile was tried, the steps as apply says them (done, may have been written, not sent).
std::string Program::CommissionedLine(const module::CommissionedModule& m, const std::string& folder,
                                      const std::string& written, json& entry) {
  // Every entry has station and found_id. "id" is added only when a record was made, and
  // "calibrated" only when calibration ran.
  entry = {{"station", m.station}, {"found_id", m.foundId}};
  std::string line = "station " + std::to_string(m.station) + ": ";
  if (m.record) entry["id"] = m.record->info.id;
  if (m.calibration) entry["calibrated"] = m.calibration->verified;
  if (m.Done()) {
    // A done module's files are named by the ID in its record, not by foundId.
    const std::string pdf = RecordPdfIn(folder, m.station, m.record->info.id);
    // "pdf" is listed only when kHasRecordPdf is set; "json" is listed in every case.
    if (kHasRecordPdf) entry["pdf"] = pdf;
    entry["json"] = module::JsonPathBeside(pdf);
    return line + "module ID " + std::to_string(m.record->info.id) + " commissioned" +
           (m.calibration ? (m.calibration->verified ? ", calibrated" : ", NOT every channel calibrated") : "") +
           "; record " + written;
  }
  entry["error"] = m.failure;
  line += "module ID " + std::to_string(m.foundId) + " NOT commissioned: " + m.failure;
  if (m.apply) {
    std::string steps;
    entry["steps"] = StepList(*m.apply, steps);
    // StepList's text ends in a newline, which substr drops. On empty text, size() - 1 wraps to
    // npos and the result stays empty.
    line += "\n" + steps.substr(0, steps.size() - 1);
  }
  return line;
}

int Program::Commission(const CommissionArgs& args, const RecordArgs& record) {
  // The settings, the record details and the folder are all checked before NewSession, so a usage
  // error leaves the line untouched.
  module::CommissionSettings settings = SettingsOf(args);
  (void)DetailsOf(record);
  CheckRecordFolder(args, settings.firstStation);
  // A nonzero --station overrides the factory station that new modules are looked for at.
  settings.factoryStation = o_.station != 0 ? static_cast<std::uint8_t>(o_.station) : module::kFactoryStation;
  settings.factoryLine = Line();
  const std::string factory = FactoryText(settings.factoryStation, settings.factoryLine);
  module::CommissionHooks hooks;

  Session& session = NewSession();
  module::ModuleClient& client = session.Client(Line());
  CatchStopSignals();
  // Modules are plugged in and out; an adapter or line that went away with one is opened again.
  hooks.reopen = [&] { return client.link().Open(session.Port(), settings.factoryLine) == 0; };
  // The wait sleeps in slices of at most 5 ms, so Ctrl+C ends it within one slice; 12 ms sleeps 5,
  // 5, 2. It returns false when a stop was asked.
  hooks.wait = [](int ms) {
    for (int waited = 0; waited < ms && !StopRequested(); waited += 5) module::SleepMs(std::min(5, ms - waited));
    return !StopRequested();
  };
  hooks.pause = module::SleepMs;
  bool firstModule = true;
  hooks.waiting = [&](int station) {
    std::cerr << (firstModule ? "connect a module" : "connect the next module") << " at its factory settings ("
              << factory << ") for station " << station << "; Ctrl+C stops" << std::endl;
    firstModule = false;
  };
  hooks.seenAgain = [&](int station, std::uint16_t id) {
    std::cerr << "module ID " << id << ", commissioned in this run as station " << station
              << ", answers at the factory address: it is not taken again; connect the next module" << std::endl;
  };
  hooks.found = [&](int station, std::uint16_t id) {
    std::cerr << "found module ID " << id << ": applying " << args.profile << " with station " << station
              << (settings.calibration ? ", then calibrating" : "") << std::endl;
  };
  // writeRecord sets `written` and finished reads it through CommissionedLine, so a done module's
  // line shows the text its own record write left.
  std::string written;
  hooks.writeRecord = [&](module::CommissioningRecord& page) -> std::string {
    RecordArgs target = record;
    target.file = RecordPdfIn(args.recordDir, page.config.station, page.info.id);
    target.option = "--record-dir";
    // Errors from checking or writing the record come back as text, not exceptions, so the loop
    // can mark this module failed. An empty string means the record was written.
    try {
      CheckRecordTarget(target);
      written = WriteRecord(target, page);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return {};
  };
  json modules = json::array();
  std::string plain;
  // Each finished module adds one JSON entry and one plain line, and its line also goes at once to
  // standard error.
  hooks.finished = [&](const module::CommissionedModule& m) {
    json entry;
    const std::string line = CommissionedLine(m, args.recordDir, written, entry);
    modules.push_back(entry);
    plain += line + "\n";
    std::cerr << line << std::endl;
  };

  const module::CommissionOutcome outcome = module::Commission(client, settings, hooks);
  // A stop takes StopExitCode; otherwise success gives kDone and anything else kRefused.
  // "exit_code" appears only when the code is not kDone.
  const int exit = outcome.stopped ? StopExitCode() : outcome.Succeeded() ? kDone : kRefused;
  json result{{"modules", modules}, {"stopped", outcome.stopped}};
  if (exit != kDone) result["exit_code"] = exit;
  Print(result, plain + EndLine(outcome, settings));
  return exit;
}

}  // namespace tq70::cli
