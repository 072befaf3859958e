/*
 * Polls the listed modules with one bus poll per call and gives each module exactly one reading,
 * answered or not. Poll asks only the modules that are not silent or whose back-off is due, then
 * walks the answers alongside the module list. It advances to the next answer only when that
 * answer's station matches the current module, so it relies on PollTemps returning answers in the
 * order the stations were asked. Answered and Silent keep each module's state between polls.
 * SetStations rebuilds that state from scratch.
 */
#include "gateway/BusReader.h"

#include "module/Bus.h"

namespace tq70::gateway {

using module::ModuleError;

void BusReader::SetStations(const std::vector<std::uint8_t>& stations) {
  stations_ = stations;
  modules_.clear();
  for (const std::uint8_t s : stations) {
    Module m;
    m.station = s;
    modules_.push_back(m);
  }
}

std::vector<Reading> BusReader::Poll(std::int64_t nowMs, std::int64_t wallMs) {
  std::vector<std::uint8_t> due;
  // A silent module is left out until its back-off is due; every other module is asked on each
  // poll.
  for (const Module& m : modules_)
    if (!m.silent || m.backoff.Due(nowMs)) due.push_back(m.station);
  const std::vector<module::ModuleTemps> poll = module::PollTemps(client_, due);
  std::vector<Reading> readings;
  auto answer = poll.begin();
  for (Module& m : modules_) {
    Reading r{wallMs, m.station, std::nullopt, std::nullopt, std::nullopt};
    if (answer != poll.end() && answer->station == m.station) {
      if (answer->temps) {
        Answered(m, nowMs);
        r.temps = answer->temps;
        r.moduleTemp = m.moduleTemp;
        r.id = m.id;
      } else {
        Silent(m, *answer->failure, nowMs);
      }
      ++answer;
    }
    readings.push_back(r);
  }
  return readings;
}

void BusReader::Answered(Module& m, std::int64_t nowMs) {
  if (m.silent) log_(LogLevel::Info, "station " + std::to_string(m.station) + " answers again");
  m.silent = false;
  m.backoff.Succeeded();
  // The identifier and module temperature are read again only every 30 s: last read at 10000, now
  // 35000 gives 25000 < 30000, so the method returns here.
  if (m.infoAt && nowMs - *m.infoAt < kInfoEveryMs) return;
  m.infoAt = nowMs;
  // ReadInfo goes to the client's current station, so the station is set first.
  client_.SetStation(m.station);
  try {
    const module::ModuleInfo info = client_.ReadInfo();
    m.id = info.id;
    m.moduleTemp = info.moduleTemp;
  } catch (const ModuleError& e) {
    // Any other module error leaves the old id and temperature in place. infoAt is already
    // stamped, so the next try waits the full 30 s.
    if (e.kind() == ModuleError::Kind::PortFailed) throw;  // the temperatures came; the rest waits
  }
}

void BusReader::Silent(Module& m, const ModuleError& failure, std::int64_t nowMs) {
  if (!m.silent)
    log_(LogLevel::Warning, "station " + std::to_string(m.station) + ": " + failure.what() +
                                "; published as unanswered, asked again after a growing wait (up to a minute)");
  m.silent = true;
  m.moduleTemp.reset();
  m.id.reset();
  // Clearing infoAt makes the first answer after silence read the id and temperature at once.
  m.infoAt.reset();
  m.backoff.Failed(nowMs);
}

std::vector<Reading> BusReader::Unanswered(std::int64_t wallMs) const {
  std::vector<Reading> readings;
  for (const Module& m : modules_) readings.push_back(Reading{wallMs, m.station, std::nullopt, std::nullopt, std::nullopt});
  return readings;
}

}  // namespace tq70::gateway
