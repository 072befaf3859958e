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

int Program::Dump(const std::string& file) {
  const module::LineSettings line = Line();
  if (!file.empty()) {
    // Whether the file can be written is known before the module is asked.
    const std::string probe = file + ".part";
    const bool writable = static_cast<bool>(std::ofstream(probe));
    std::filesystem::remove(probe);
    if (!writable) throw UsageError("-o " + file + ": cannot write there");
  }
  ModuleClient& c = NewSession().Client(line);
  const module::ModuleConfig config = c.ReadConfig();
  const module::ModuleInfo info = c.ReadInfo();
  const std::string text = module::WriteProfile(config, info, module::TemperatureCsv::LocalTime(std::chrono::system_clock::now()),
                                                std::string("tq70ctl ") + build::kVersion);
  if (file.empty()) {
    std::cout << text << std::flush;
    return kDone;
  }
  if (std::string why; !module::ReplaceFile(file, text, why)) throw UsageError("-o " + file + ": " + why);
  Print({{"station", c.AnsweredBy()}, {"profile", file}}, "profile of station " + std::to_string(config.station) +
                                                               " written to " + file + "\n");
  return kDone;
}

int Program::Apply(const std::string& file, bool dryRun) {
  std::string why;
  const auto text = module::ReadSmallFile(file, module::kProfileSizeLimit, why);
  if (!text) throw UsageError(file + ": cannot read the profile: " + why);
  const module::ProfileParse parsed = module::ParseProfile(*text);
  if (!parsed.profile) {
    for (const auto& p : parsed.problems) std::cerr << "tq70ctl: " << file << ": " << p.where << ": " << p.what << "\n";
    std::cerr << "tq70ctl: nothing was sent" << std::endl;
    return kUsage;
  }
  const module::LineSettings line = Line();
  ModuleClient& c = NewSession().Client(line);
  const module::ApplyPlan plan = module::PlanApply(c.ReadConfig(), *parsed.profile);
  json changes = json::array();
  std::string plain;
  for (const auto& w : plan.writes) {
    changes.push_back({{"what", w.Name()}, {"from", w.from}, {"to", w.to}});
    plain += w.Name() + ": " + w.from + " -> " + w.to + "\n";
  }
  json out{{"station", c.AnsweredBy()}, {"dry_run", dryRun}, {"changes", changes}};
  if (plan.writes.empty()) {
    out["restart"] = false;
    out["steps"] = json::array();
    Print(out, "the module already matches the profile; nothing written\n");
    return kDone;
  }
  if (dryRun) {
    json frames = json::array();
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
  const module::ApplyReport report = module::Apply(c, plan);
  json steps = json::array();
  for (const auto& step : report.steps) {
    static const char* const kStates[] = {"done", "failed", "not sent"};
    const char* state = kStates[static_cast<int>(step.state)];
    steps.push_back({{"what", step.Name()}, {"state", state}});
    plain += std::string(state) + ": " + step.Name() + "\n";
  }
  out["restart"] = plan.restart;
  out["steps"] = steps;
  out["verified"] = report.Succeeded();
  if (report.failure) {
    out["error"] = report.failure->what();
    plain += "tq70ctl: " + std::string(report.failure->what()) + "\n";
  } else {
    plain += "the module matches the profile\n";
  }
  Print(out, plain);
  return report.failure ? ExitFor(*report.failure) : kDone;
}

}  // namespace tq70::cli
