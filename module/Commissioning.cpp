#include "module/Commissioning.h"

#include <cstdio>

namespace tq70::module {
namespace {

// The identifier of the module at the factory address, or nothing when none answers.
// A port that failed (an adapter or a simulated line that went away with its module) is
// closed and opened again at the next look when the face can do so.
std::optional<std::uint16_t> Look(ModuleClient& client, const CommissionSettings& settings,
                                  const CommissionHooks& hooks) {
  if (!client.link().IsOpen() && !(hooks.reopen && hooks.reopen())) return std::nullopt;
  client.link().SetLine(settings.factoryLine);
  client.SetStation(settings.factoryStation);
  const Timing work = client.timing();
  client.timing() = settings.look;
  struct Restore {
    ModuleClient& client;
    Timing timing;
    ~Restore() { client.timing() = timing; }
  } restore{client, work};
  try {
    return client.ReadInfo().id;
  } catch (const ModuleError& e) {
    if (e.kind() == ModuleError::Kind::PortFailed) {
      if (!hooks.reopen) throw;
      client.link().Close();
    }
    return std::nullopt;  // nobody, or a garbled answer: look again
  }
}

void Work(ModuleClient& client, const CommissionSettings& settings, const CommissionHooks& hooks,
          CommissionedModule& m) {
  Profile profile = settings.profile;
  profile.station = static_cast<std::uint16_t>(m.station);
  const ApplyPlan plan = PlanApply(client.ReadConfig(), profile);
  if (plan.refusal) {
    m.failure = plan.refusal->Describe(settings.language);
    return;
  }
  const ApplyReport report = Apply(client, plan);
  if (!report.Succeeded()) {
    m.failure = report.failure ? report.failure->Describe(settings.language) : "the profile was not applied";
    return;
  }
  // Apply addressed the module by its new station and line from the restart on.
  if (settings.calibration) {
    m.calibration = Calibrate(client, *settings.calibration, false, [&](int ms) {
      hooks.pause(ms);
      return true;
    });
    if (m.calibration->write && m.calibration->write->failure) {
      m.failure = m.calibration->write->failure->Describe(settings.language);
      return;
    }
    if (m.calibration->failure) {
      m.failure = m.calibration->failure->Describe(settings.language);
      return;
    }
  }
  m.record = ReadRecord(client);
  if (m.calibration) m.record->calibration = m.calibration->channels;
  m.failure = hooks.writeRecord(*m.record);
}

}  // namespace

bool CommissionOutcome::Succeeded() const {
  for (const CommissionedModule& m : modules)
    if (!m.Done() || !m.Calibrated()) return false;
  return !stopped;
}

CommissionOutcome Commission(ModuleClient& client, const CommissionSettings& settings, const CommissionHooks& hooks) {
  CommissionOutcome outcome;
  int previous = -1;  // the last module's identifier, as it answers now; -1: none
  for (int station = settings.firstStation; station <= settings.lastStation; ++station) {
    hooks.waiting(station);
    std::optional<std::uint16_t> id;
    for (;;) {
      id = Look(client, settings, hooks);
      if (id && *id != previous) break;
      if (!id) previous = -1;  // the last one is gone from the factory address
      if (!hooks.wait(settings.lookEveryMs)) {
        outcome.stopped = true;
        return outcome;
      }
    }
    hooks.found(station, *id);
    CommissionedModule m;
    m.station = station;
    m.foundId = *id;
    try {
      Work(client, settings, hooks, m);
    } catch (const ModuleError& e) {
      if (e.kind() == ModuleError::Kind::PortFailed) throw;
      m.failure = e.Describe(settings.language);
    }
    outcome.modules.push_back(m);
    hooks.finished(m);
    if (!m.Done()) break;
    previous = m.record->info.id;
  }
  if (client.link().IsOpen()) client.link().SetLine(settings.factoryLine);
  client.SetStation(settings.factoryStation);
  return outcome;
}

std::string RecordBaseName(int station, std::uint16_t id) {
  char name[40];
  std::snprintf(name, sizeof name, "station-%02d-ID%05u", station, static_cast<unsigned>(id));
  return name;
}

}  // namespace tq70::module
