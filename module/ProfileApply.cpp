// The carrying out of a plan: each write read back, then the restart and the check at
// the new settings; a report of every step, never an exception.
#include "module/Profile.h"

#include "protocol/ReplyFrame.h"

namespace tq70::module {

using Module1::Req;

std::string ApplyStep::Name(Language language) const {
  return subject.act == Subject::Act::Write ? RegisterName(subject.reg, subject.channel, language)
                                            : SubjectName(subject, language);
}

std::string ApplyStep::StateName(State state, Language language) {
  const bool zh = language == Language::Chinese;
  switch (state) {
    case State::Done: return zh ? "已完成" : "done";
    case State::Failed: return zh ? "失败" : "failed";
    case State::NotSent: return zh ? "未发送" : "not sent";
    case State::Unknown: return MayHaveBeenWritten(language);
  }
  return {};
}

namespace {

using State = ApplyStep::State;

// One write and its read-back. A write without an answer may still have been carried out
// (its answer lost, or the module died just after taking it): the register is read before
// the step is called failed, and when that read goes unanswered too the step is unknown.
State WriteStep(ModuleClient& client, const PlannedWrite& w, std::optional<ModuleError>& failure) {
  const Subject subject{Subject::Act::Write, w.write, w.channel};
  bool unanswered = false;
  try {
    client.Transact(client.Frame(w.write, w.channel, w.words), subject);
  } catch (const ModuleError& e) {
    failure = e;
    if (e.kind() != ModuleError::Kind::NoReply) return State::Failed;
    unanswered = true;
  }
  try {
    if (client.ReadWords(w.read, w.channel) == w.expected) {
      failure.reset();
      return State::Done;
    }
    if (!unanswered) failure = ModuleError(ModuleError::Kind::Mismatch, subject);
    return State::Failed;
  } catch (const ModuleError& e) {
    if (!unanswered) failure = e;
    return e.kind() == ModuleError::Kind::NoReply ? State::Unknown : State::Failed;
  }
}

}  // namespace

ApplyReport Apply(ModuleClient& client, const ApplyPlan& plan, const std::function<bool()>& stopRequested) {
  ApplyReport report;
  for (const PlannedWrite& w : plan.writes)
    report.steps.push_back({{Subject::Act::Write, w.write, w.channel}, State::NotSent});
  if (plan.restart) {
    report.steps.push_back({{Subject::Act::Restart, Req::Restart, 0}, State::NotSent});
    report.steps.push_back({{Subject::Act::Check, Req::Probe, 0}, State::NotSent});
  }
  const std::optional<SerialLine> line = LineOf(plan.target);
  if (plan.refusal || (plan.restart && !line)) {
    report.refused = true;
    return report;
  }
  const auto stop = [&] { return stopRequested && stopRequested(); };
  std::size_t at = 0;
  try {
    for (; at < plan.writes.size(); ++at) {
      if (stop()) {
        report.interrupted = true;
        return report;
      }
      report.steps[at].state = WriteStep(client, plan.writes[at], report.failure);
      if (report.steps[at].state != State::Done) return report;
    }
    if (!plan.restart) return report;
    if (stop()) {
      report.interrupted = true;
      return report;
    }
    // A restart without an answer may have happened: the check at the new settings tells.
    bool restartAnswered = true;
    try {
      client.Restart();
    } catch (const ModuleError& e) {
      if (e.kind() != ModuleError::Kind::NoReply) throw;
      report.failure = e;
      restartAnswered = false;
    }
    report.steps[at].state = restartAnswered ? State::Done : State::Unknown;
    ++at;
    if (!client.link().SetLine(*line))
      throw ModuleError(ModuleError::Kind::PortFailed, {Subject::Act::NewSettings, Req::Probe, 0});
    if (client.Station() != Module1::kBroadcastStation) client.SetStation(static_cast<std::uint8_t>(plan.target.station));
    if (client.ReadConfig() != plan.target) throw ModuleError(ModuleError::Kind::Mismatch, report.steps[at].subject);
    report.steps[at].state = State::Done;
    report.steps[at - 1].state = State::Done;
    report.failure.reset();
  } catch (const ModuleError& e) {
    report.steps[at].state = State::Failed;
    if (!report.failure) report.failure = e;
  } catch (const std::exception&) {
    // Nothing else is expected here; the report must still reach the operator.
    report.steps[at].state = State::Failed;
    if (!report.failure) report.failure = ModuleError(ModuleError::Kind::PortFailed, report.steps[at].subject);
  }
  return report;
}

std::optional<ModuleConfig> HeldAfter(ModuleClient& client, const ModuleConfig& target,
                                      const std::optional<ApplyReport>& report) {
  if (!report || report->Succeeded()) return target;
  try {
    return client.ReadConfig();
  } catch (const ModuleError&) {
    return std::nullopt;
  }
}

}  // namespace tq70::module
