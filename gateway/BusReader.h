#pragma once
// The line's side of the gateway: one poll of the listed modules through the module
// library's bus poll (module::PollTemps), a reading per module whether it answered or not.
// A module that stops answering is said once and then asked again after a back-off
// (1 s, doubling to a minute), its readings published as unanswered meanwhile; the first
// answer again is said too. Each module's identifier and own temperature are read when it
// first answers and then every 30 s (they change slowly; a poll stays one request per module).
#include <cstdint>
#include <optional>
#include <vector>

#include "gateway/Backoff.h"
#include "gateway/Reading.h"
#include "gateway/Sender.h"
#include "module/Module.h"

namespace tq70::gateway {

class BusReader {
 public:
  static constexpr int kFirstRetryMs = 1000;
  static constexpr int kLongestRetryMs = 60000;
  static constexpr int kInfoEveryMs = 30000;

  BusReader(module::ModuleClient& client, Log log) : client_(client), log_(std::move(log)) {}

  void SetStations(const std::vector<std::uint8_t>& stations);
  const std::vector<std::uint8_t>& Stations() const { return stations_; }

  // One poll at `nowMs` (a steady clock), its readings stamped `wallMs`, in the stations'
  // order. Throws ModuleError only when the port fails (and what the link's pause throws).
  std::vector<Reading> Poll(std::int64_t nowMs, std::int64_t wallMs);
  // A reading per station, none answered: the line is down.
  std::vector<Reading> Unanswered(std::int64_t wallMs) const;

 private:
  struct Module {
    std::uint8_t station = 0;
    bool silent = false;
    Backoff backoff{kFirstRetryMs, kLongestRetryMs};
    std::optional<std::int16_t> moduleTemp;
    std::optional<std::uint16_t> id;
    std::optional<std::int64_t> infoAt;  // when id and module temperature were last read
  };

  void Answered(Module& m, std::int64_t nowMs);
  void Silent(Module& m, const module::ModuleError& failure, std::int64_t nowMs);

  module::ModuleClient& client_;
  Log log_;
  std::vector<std::uint8_t> stations_;
  std::vector<Module> modules_;
};

}  // namespace tq70::gateway
