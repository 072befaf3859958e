// dump and apply: the module's configuration to a profile and a profile to the module.
#include "cli/Program.h"

#include <chrono>
#include <fstream>
#include <iostream>

#include "cli/Cli.h"
#include "module/Profile.h"
#include "module/TemperatureCsv.h"
#include "module/TextFile.h"
#include "tq70_build_config.h"

namespace tq70::cli {

using module::ModuleClient;

// Reads the configuration and then the identity from the module, turns both into profile text
// stamped with local time and the program's name and version, and prints that text or hands it to
// the file.
int Program::Dump(const std::string& file) {
  const SerialLine line = Line();
  // Whether the folder takes the file is known before the module is asked: the temporary
  // file is made first, under a name of its own, and removed if the run ends otherwise.
  module::FileReplacement output(file);
  // Without -o, Begin is never called and the text goes to standard output; with -o, a folder that
  // refuses the file ends the command before the port is opened, so the module is never asked.
  if (std::string why; !file.empty() && !output.Begin(why)) throw UsageError("-o " + file + ": cannot write there: " + why);
  ModuleClient& c = NewSession(true).Client(line);
  const module::ModuleConfig config = c.ReadConfig();
  const module::ModuleInfo info = c.ReadInfo();
  const std::string text = module::WriteProfile(config, info, module::TemperatureCsv::LocalTime(std::chrono::system_clock::now()),
                                                std::string("tq70ctl ") + build::kVersion);
  if (file.empty()) {
    std::cout << text << std::flush;
    return kDone;
  }
  // The named file is replaced only here, after both reads have succeeded, so a failed commit
  // leaves its earlier contents in place.
  if (std::string why; !output.Commit(text, why))
    throw WriteError("-o " + file + ": the profile could not be written (" + why + "); the module was read, " +
                     "the file is as it was");
  // The JSON object names the station that answered; the plain line names the station number read
  // from the configuration.
  Print({{"station", c.AnsweredBy()}, {"profile", file}}, "profile of station " + std::to_string(config.station) +
                                                               " written to " + file + "\n");
  return kDone;
}

// An unreadable file or one over kProfileSizeLimit throws UsageError; a parse that yields no
// profile is reported once, with every problem, and the empty result makes Apply return kUsage.
std::optional<module::Profile> Program::LoadProfile(const std::string& file) {
  std::string why;
  const auto text = module::ReadSmallFile(file, module::kProfileSizeLimit, why);
  if (!text) throw UsageError(file + ": cannot read the profile: " + why);
  module::ProfileParse parsed = module::ParseProfile(*text);
  if (!parsed.profile) {
    json problems = json::array();
    // Each problem is one line on standard error and one entry in the "problems" array of the
    // single failure report.
    for (const auto& p : parsed.problems) {
      std::cerr << "tq70ctl: " << file << ": " << p.where << ": " << p.what << "\n";
      problems.push_back({{"where", p.where}, {"what", p.what}});
    }
    ReportFailure(o_.json, "usage", file + ": the profile is refused; nothing was sent", kUsage,
                  {{"problems", problems}});
  }
  return std::move(parsed.profile);
}

json Program::StepList(const module::ApplyReport& report, std::string& plain) {
  json steps = json::array();
  for (const auto& step : report.steps) {
    // The state's integer value indexes this table, so the four keys must stay in the order of the
    // state's enumerators; the plain line uses StateName instead.
    static const char* const kKeys[] = {"done", "failed", "not sent", "unknown"};
    steps.push_back({{"what", step.Name()}, {"state", kKeys[static_cast<int>(step.state)]}});
    plain += module::ApplyStep::StateName(step.state) + ": " + step.Name() + "\n";
  }
  return steps;
}

int Program::Apply(const std::string& file, bool dryRun) {
  const std::optional<module::Profile> profile = LoadProfile(file);
  if (!profile) return kUsage;
  const SerialLine line = Line();
  Session& session = NewSession(true);  // a signal while reading ends the command at once
  ModuleClient& c = session.Client(line);
  // The plan compares the configuration read now with the profile; each write's from and to text
  // is gathered both as a JSON change and as a plain line before a refusal, a dry run or a real
  // apply is decided.
  const module::ApplyPlan plan = module::PlanApply(c.ReadConfig(), *profile);
  json changes = json::array();
  std::string plain;
  for (const auto& w : plan.writes) {
    changes.push_back({{"what", w.Name()}, {"from", w.from}, {"to", w.to}});
    plain += w.Name() + ": " + w.from + " -> " + w.to + "\n";
  }
  json out{{"station", c.AnsweredBy()}, {"dry_run", dryRun}, {"changes", changes}};
  // A refused plan still shows its changes on standard error, then ends with the usage code before
  // any write.
  if (plan.refusal) {
    std::cerr << plain << std::flush;
    return ReportFailure(o_.json, "usage", plan.refusal->Describe() + "; nothing was written", kUsage,
                         {{"station", c.AnsweredBy()}, {"changes", changes}});
  }
  // Matching already gives "restart" false and empty "steps", so the JSON has the same keys as
  // after a real apply.
  if (plan.writes.empty()) {
    out["restart"] = false;
    out["steps"] = json::array();
    Print(out, "the module already matches the profile; nothing written\n");
    return kDone;
  }
  if (dryRun) {
    json frames = json::array();
    // The frames are built from the plan and the client and shown in hex, but none is sent.
    for (const ByteArray& f : module::PlanFrames(plan, c)) {
      frames.push_back(Hex(f));
      plain += "would send: " + Hex(f) + "\n";
    }
    out["restart"] = plan.restart;
    out["frames"] = frames;
    plain += "(dry run: each write would be read back";
    plain += plan.restart ? "; the restart then moves the line to the new settings)\n" : ")\n";
    Print(out, plain);
    return kDone;
  }
  // A signal caught while reading or planning ends the command here, before the first write.
  if (StopRequested()) return ReportFailure(o_.json, "interrupted", "interrupted; nothing was sent", StopExitCode());
  // From the first write on, a signal ends the plan between two steps: the step under way
  // is finished and the report printed.
  session.EndOnStop(false);
  // StopRequested is handed to Apply as the check it makes between steps.
  const module::ApplyReport report = module::Apply(c, plan, StopRequested);
  out["restart"] = plan.restart;
  out["steps"] = StepList(report, plain);
  out["verified"] = report.Succeeded();
  int code = kDone;
  // A module failure decides the exit code before an interruption does; "matches the profile" is
  // said only when neither happened.
  if (report.failure) {
    code = ExitFor(*report.failure);
    out["error"] = report.failure->what();
    out["failure"] = FailureKey(*report.failure);
    plain += "tq70ctl: " + std::string(report.failure->what()) + "\n";
  } else if (report.interrupted) {
    code = StopExitCode();
    out["error"] = "interrupted; the steps not sent were left out";
    out["failure"] = "interrupted";
    plain += "tq70ctl: interrupted; the steps not sent were left out\n";
  } else {
    plain += "the module matches the profile\n";
  }
  // "exit_code" appears only when the code is not kDone.
  if (code != kDone) out["exit_code"] = code;
  Print(out, plain);
  return code;
}

}  // namespace tq70::cli
