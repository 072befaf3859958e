#include "module/Commissioning.h"

#include <cstdio>
#include <map>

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

void Work(ModuleClient& client, const CommissionSettings& settings, const CommissionHooks& hooks, int sequence,
          CommissionedModule& m) {
  Profile profile = settings.profile;
  profile.station = static_cast<std::uint16_t>(m.station);
  const ApplyPlan plan = PlanApply(client.ReadConfig(), profile);
  if (plan.refusal) {
    m.failure = plan.refusal->Describe(settings.language);
    return;
  }
  m.apply = Apply(client, plan);
  if (!m.apply->Succeeded()) {
    m.failure = m.apply->failure ? m.apply->failure->Describe(settings.language) : "the profile was not applied";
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
  m.record->sequence = sequence;
  if (m.calibration) m.record->calibration = m.calibration->channels;
  m.failure = hooks.writeRecord(*m.record);
}

// What the looks at the factory address found since a module was last taken: the modules
// this run commissioned (by every identifier they answered with) and which of them is
// still there.
class FactoryWatch {
 public:
  void Commissioned(const CommissionedModule& m) {
    done_[m.foundId] = m.station;
    if (m.record) done_[m.record->info.id] = m.station;  // the identifier after its restart
  }
  // True when `id` is a module to take; otherwise notes what the look found.
  bool Take(std::optional<std::uint16_t> id, const CommissionSettings& settings, const CommissionHooks& hooks) {
    if (!id) {
      if (present_ && ++silentLooks_ >= settings.goneAfterLooks) present_.reset();
      return false;
    }
    silentLooks_ = 0;
    const auto done = done_.find(*id);
    if (done == done_.end()) return true;
    if (present_ != id && hooks.seenAgain) hooks.seenAgain(done->second, *id);
    present_ = id;
    return false;
  }

 private:
  std::map<std::uint16_t, int> done_;  // identifier -> the station it was given
  std::optional<std::uint16_t> present_;
  int silentLooks_ = 0;
};

}  // namespace

bool CommissionOutcome::Succeeded() const {
  for (const CommissionedModule& m : modules)
    if (!m.Done() || !m.Calibrated()) return false;
  return !stopped;
}

CommissionOutcome Commission(ModuleClient& client, const CommissionSettings& settings, const CommissionHooks& hooks) {
  CommissionOutcome outcome;
  FactoryWatch watch;
  for (int station = settings.firstStation; station <= settings.lastStation; ++station) {
    hooks.waiting(station);
    std::optional<std::uint16_t> id;
    for (;;) {
      id = Look(client, settings, hooks);
      if (watch.Take(id, settings, hooks)) break;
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
      Work(client, settings, hooks, static_cast<int>(outcome.modules.size()) + 1, m);
    } catch (const ModuleError& e) {
      if (e.kind() == ModuleError::Kind::PortFailed) throw;
      m.failure = e.Describe(settings.language);
    }
    outcome.modules.push_back(m);
    hooks.finished(m);
    if (!m.Done()) break;
    watch.Commissioned(m);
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
