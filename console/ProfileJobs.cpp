/*
 * Runs module jobs on the port the engine lends out. WithModule checks that a job may start and
 * borrows the port. It builds a Link whose waits keep the window responsive and echo every frame,
 * then hands a ModuleClient to the job and gives the port back afterwards. Save, Apply and
 * CopyConfig each run one or more such jobs. File dialogs, parsing and confirmations happen
 * between jobs, so the port is never held while the operator decides. running_ is shared by all of
 * them and stops a second job from starting while one is running.
 */
#include "console/ProfileJobs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <chrono>

#include "console/Texts.h"
#include "console/bus/BusTexts.h"
#include "module/Link.h"
#include "module/Profile.h"
#include "module/TemperatureCsv.h"
#include "module/TextFile.h"
#include "protocol/Module1.h"
#include "tq70_build_config.h"

namespace tq70 {
namespace {

constexpr auto kChinese = module::Language::Chinese;
// With 14 problems, the first 10 are listed and one more line counts the remaining 4.
constexpr int kProblemsShown = 10;  // a longer list ends with a count

QString Qs(const std::string& s) { return QString::fromStdString(s); }

// QFile::encodeName gives the bytes the local file system expects, which the module library's
// std::string path functions need.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

ProfileJobs::ProfileJobs(RequestEngine& engine, ConsolePlatform& platform, Hooks hooks, QWidget* parent)
    : engine_(engine), platform_(platform), hooks_(std::move(hooks)), parent_(parent) {}

void ProfileJobs::Warn(const QString& title, const QString& text) {
  hooks_.monitor(text);
  platform_.messages.Show(parent_, title, text, QMessageBox::Warning);
}

bool ProfileJobs::CanStart(const QString& title, bool needStation) {
  // Events handled during a job's waits can call back in here; while running_ is set, they return
  // false without telling the operator.
  if (running_) return false;
  if (hooks_.detecting()) {
    Warn(title, texts::kProfileWhileDetecting);
    return false;
  }
  // A missing or closed port is reported through the engine's PortNotOpen event rather than a
  // warning box.
  if (engine_.Comm() == nullptr || !engine_.Comm()->PortOpen()) {
    engine_.PortNotOpen.Raise();
    return false;
  }
  if (needStation && !hooks_.station()) {
    Warn(title, texts::kProfileBadStation);
    return false;
  }
  return true;
}

bool ProfileJobs::WithModule(const QString& title, const QString& firstLine,
                             const std::function<void(module::ModuleClient&)>& job,
                             std::optional<std::uint8_t> station) {
  // A job given an explicit station skips the station-box check. Lend is tried only after every
  // check passes, so a refused start never leaves the port lent.
  if (!CanStart(title, !station) || !engine_.Lend()) return false;
  running_ = true;
  hooks_.busy(true);
  hooks_.monitor(firstLine);
  const cComm& comm = *engine_.Comm();
  // The window stays drawn and the monitor fills while the job waits for the module.
  module::Link link(platform_.sio, platform_.ticks, [this](int ms) {
    platform_.doEvents();
    QThread::msleep(static_cast<unsigned long>(ms));
  });
  link.SetObserver([this](module::FrameDirection direction, const ByteArray& bytes) {
    engine_.Frames.Raise(direction, bytes);  // for captures
    // Frames are raised for captures before this check, so captures still see them when monitoring
    // is off.
    if (!engine_.AllowMonitor()) return;
    const QString hex = Qs(Module1::GetHEXString(bytes));
    switch (direction) {
      case module::FrameDirection::Sent: hooks_.monitor(texts::FrameLine(texts::kSendLabel, hex)); break;
      case module::FrameDirection::Received: hooks_.monitor(texts::FrameLine(texts::kRecvLabel, hex)); break;
      case module::FrameDirection::Incomplete: hooks_.monitor(texts::kInvalidTake + hex); break;
    }
  });
  // The link uses the same port number and line settings the engine's port was opened with.
  link.Attach(comm.Settings().Port, comm.Line());
  // Without an explicit station, CanStart has just confirmed that the station box holds one, so
  // dereferencing it is valid.
  module::ModuleClient client(link, station ? *station : *hooks_.station(), {kTimeoutMs, kRetries});
  // The port goes back to the engine whatever becomes of the job.
  struct GiveBack {
    ProfileJobs& jobs;
    module::Link& link;
    ~GiveBack() {
      link.Close();
      jobs.engine_.TakeBack();
      jobs.running_ = false;
      jobs.hooks_.busy(false);
    }
  } giveBack{*this, link};
  // true only means the job ran; the job reports its own failures through the warnings and results
  // it leaves behind.
  job(client);
  return true;
}

void ProfileJobs::Save() {
  const QString title = texts::kSaveProfileTitle;
  std::optional<module::ModuleConfig> config;
  module::ModuleInfo info;
  // If the job could not start, config stays empty and Save ends at the check below.
  WithModule(title, texts::kProfileReading, [&](module::ModuleClient& client) {
    try {
      config = client.ReadConfig();
      info = client.ReadInfo();
    } catch (const module::ModuleError& e) {
      // ReadInfo can throw after ReadConfig succeeded, so config is cleared to keep a half-read
      // module from being saved.
      config.reset();
      Warn(title, texts::ProfileReadFailed(Qs(e.Describe(kChinese))));
    }
  });
  if (!config) return;

  // The stamp gives the date and the time to the second, so saves made at different seconds
  // suggest different file names.
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QString suggested = QDir::home().filePath(texts::ProfileFileName(config->station, stamp));
  // The file dialog opens only after the port has been given back to the engine.
  const QString path = files_->SaveFile(parent_, title, suggested, texts::kProfileFilter);
  if (path.isEmpty()) return;
  // An existing file is replaced only when the operator answers Yes; No is the default button.
  if (QFileInfo::exists(path) && !platform_.messages.Ask(parent_, title, texts::ReplaceFileQuestion(path))) return;
  const std::string text =
      module::WriteProfile(*config, info, module::TemperatureCsv::LocalTime(std::chrono::system_clock::now()),
                           std::string("tq70-console ") + build::kVersion);
  // why is filled by ReplaceFile when the write fails.
  if (std::string why; !module::ReplaceFile(LocalPath(path), text, why, kChinese)) {
    Warn(title, texts::CannotWrite(path, Qs(why)));
    return;
  }
  hooks_.monitor(texts::ProfileSaved(path, config->station));
}

void ProfileJobs::Apply() {
  const QString title = texts::kApplyProfileTitle;
  // Checked before the file dialog so no file is asked for without a usable port. WithModule
  // checks again, because things may change while the dialog is open.
  if (!CanStart(title)) return;
  const QString path = files_->OpenFile(parent_, title, texts::kProfileFilter);
  if (path.isEmpty()) return;
  std::string why;
  const auto text = module::ReadSmallFile(LocalPath(path), module::kProfileSizeLimit, why, kChinese);
  if (!text) {
    Warn(title, texts::CannotRead(path, Qs(why)));
    return;
  }
  const module::ProfileParse parsed = module::ParseProfile(*text, kChinese);
  // A parse with no profile shows its problems, capped at kProfileSizeLimit-independent
  // kProblemsShown lines.
  if (!parsed.profile) {
    QStringList lines;
    for (std::size_t i = 0; i < parsed.problems.size() && i < kProblemsShown; ++i)
      lines << Qs(parsed.problems[i].where + ": " + parsed.problems[i].what);
    if (parsed.problems.size() > kProblemsShown)
      lines << texts::ProfileMoreProblems(static_cast<int>(parsed.problems.size()) - kProblemsShown);
    Warn(title, texts::ProfileProblems(path, lines.join(QStringLiteral("\r\n"))));
    return;
  }

  std::optional<module::ApplyPlan> plan;
  // The plan is made from a fresh read in its own job, and the port is free again while the
  // operator confirms.
  WithModule(title, texts::kProfileReading, [&](module::ModuleClient& client) {
    try {
      plan = module::PlanApply(client.ReadConfig(), *parsed.profile);
    } catch (const module::ModuleError& e) {
      Warn(title, texts::ProfileReadFailed(Qs(e.Describe(kChinese))));
    }
  });
  if (!plan) return;
  if (plan->refusal) {
    Warn(title, texts::ProfilePlanRefused(path, Qs(plan->refusal->Describe(kChinese))));
    return;
  }
  // An empty write list means the module already matches the profile, so nothing is asked or sent.
  if (plan->writes.empty()) {
    hooks_.monitor(texts::kProfileAlreadyMatches);
    platform_.messages.Show(parent_, title, texts::kProfileAlreadyMatches, QMessageBox::Information);
    return;
  }
  QStringList changes;
  for (const module::PlannedWrite& w : plan->writes)
    changes << texts::ProfileChange(Qs(w.Name(kChinese)), Qs(w.from), Qs(w.to));
  const QString changeText = changes.join(QStringLiteral("\r\n"));
  if (!platform_.messages.Ask(parent_, title,
                              texts::ProfileConfirm(path, plan->current.station, changeText, plan->restart))) {
    return;
  }

  std::optional<module::ApplyReport> report;
  std::optional<module::ModuleConfig> held;
  std::uint8_t asked = 0;
  // The station actually addressed is kept for the held and restarted hooks.
  WithModule(title, texts::kProfileWriting, [&](module::ModuleClient& client) {
    asked = client.Station();
    report = module::Apply(client, *plan);
    // HeldAfter is called even when the apply failed, so the window learns what the module is left
    // holding.
    held = module::HeldAfter(client, plan->target, report);
  });
  // report stays empty only when the write job could not start.
  if (!report) return;
  if (hooks_.held) hooks_.held(asked, held);
  bool restarted = false;
  // The module counts as restarted only if a Restart step reached Done.
  for (const module::ApplyStep& step : report->steps) {
    restarted = restarted || (step.subject.act == module::Subject::Act::Restart &&
                              step.state == module::ApplyStep::State::Done);
  }
  const QString stepText = StepsText(*report);
  hooks_.monitor(stepText);
  // The monitor already holds the step lines, so its failure line leaves them out; the warning box
  // below includes them.
  hooks_.monitor(report->failure ? texts::ProfileApplyFailed(Qs(report->failure->Describe(kChinese)), QString())
                                 : texts::kProfileApplied);
  // Once restarted the module runs on the new settings, even when the check there failed:
  // the window follows before the operator reads the outcome.
  if (restarted) hooks_.restarted(plan->current, plan->target, asked);
  if (report->failure) {
    platform_.messages.Show(parent_, title,
                            texts::ProfileApplyFailed(Qs(report->failure->Describe(kChinese)), stepText),
                            QMessageBox::Warning);
  } else {
    platform_.messages.Show(parent_, title, texts::kProfileApplied, QMessageBox::Information);
  }
}

QString ProfileJobs::StepsText(const module::ApplyReport& report) {
  QStringList steps;
  for (const module::ApplyStep& step : report.steps) {
    const QString name = Qs(step.Name(kChinese));
    switch (step.state) {
      case module::ApplyStep::State::Done: steps << texts::ProfileStepDone(name); break;
      case module::ApplyStep::State::Failed: steps << texts::ProfileStepFailed(name); break;
      case module::ApplyStep::State::NotSent: steps << texts::ProfileStepNotSent(name); break;
      case module::ApplyStep::State::Unknown:
        // Steps in the Unknown state are shown with the state's own name.
        steps << texts::ProfileStepUnknown(Qs(module::ApplyStep::StateName(step.state, kChinese)), name);
        break;
    }
  }
  return steps.join(QStringLiteral("\r\n"));
}

void ProfileJobs::CopyConfig(std::uint8_t source, const std::vector<std::uint8_t>& targets) {
  const QString title = texts::kBusCopyTitle;
  // Without targets nothing happens. No station-box check is needed, because every job here names
  // its station.
  if (targets.empty() || !CanStart(title, false)) return;
  QStringList names;
  for (std::uint8_t t : targets) names << QString::number(t);
  if (!platform_.messages.Ask(parent_, title, texts::BusCopyQuestion(source, names.join(QStringLiteral("、"))))) return;

  // What is copied: the source's types and offsets. Station and line settings are each
  // module's own (they share the line), so the profile leaves them out.
  std::optional<module::Profile> profile;
  WithModule(title, texts::BusCopyStart(source), [&](module::ModuleClient& client) {
    try {
      const module::ModuleConfig config = client.ReadConfig();
      // Only types and offsets are set; the rest of the profile is left default.
      profile = module::Profile{};
      profile->types = config.types;
      profile->offsets = config.offsets;
    } catch (const module::ModuleError& e) {
      Warn(title, texts::ProfileReadFailed(Qs(e.Describe(kChinese))));
    }
  }, source);
  if (!profile) return;

  QStringList outcome;
  bool failed = false;
  // Each target gets its own job, and the port goes back to the engine between targets.
  for (std::uint8_t target : targets) {
    QString line;
    bool wrote = false;
    std::optional<module::ModuleConfig> held;
    WithModule(title, texts::BusCopyTarget(target), [&](module::ModuleClient& client) {
      std::optional<module::ApplyPlan> plan;
      try {
        plan = module::PlanApply(client.ReadConfig(), *profile);
      } catch (const module::ModuleError& e) {
        line = texts::BusCopyFailed(target, Qs(e.Describe(kChinese)));
        failed = true;
        return;
      }
      if (plan->refusal) {
        line = texts::BusCopyFailed(target, Qs(plan->refusal->Describe(kChinese)));
        failed = true;
      } else if (plan->writes.empty()) {
        line = texts::BusCopyMatches(target);
      } else {
        const module::ApplyReport report = module::Apply(client, *plan);
        wrote = true;
        held = module::HeldAfter(client, plan->target, report);
        hooks_.monitor(StepsText(report));
        // Once any target fails, the summary box is shown as a warning.
        failed = failed || !report.Succeeded();
        line = report.Succeeded() ? texts::BusCopyDone(target)
                                  : texts::BusCopyFailed(target, report.failure ? Qs(report.failure->Describe(kChinese))
                                                                                : QString());
      }
    }, target);
    // Held state is reported only for targets where writes were sent.
    if (wrote && hooks_.held) hooks_.held(target, held);
    // Every path inside the job sets line, so an empty line means WithModule refused to start; the
    // remaining targets are skipped.
    if (line.isEmpty()) break;  // the job could not start: the operator was told
    hooks_.monitor(line);
    outcome << line;
  }
  // The summary box appears only when at least one target produced an outcome.
  if (!outcome.isEmpty())
    platform_.messages.Show(parent_, title, outcome.join(QStringLiteral("\r\n")),
                            failed ? QMessageBox::Warning : QMessageBox::Information);
}

}  // namespace tq70
