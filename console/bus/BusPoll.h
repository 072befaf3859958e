#pragma once
// Polling the listed modules: every interval a round that reads each module's eight
// temperatures in turn, the next request going out as soon as the previous reply is
// whole (or its short window has passed). A module that does not answer is counted and
// the round goes on to the next. A round still under way when the interval comes again
// is not doubled. Polling stops when the line stops being the engine's.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "console/RequestEngine.h"
#include "console/trend/TrendPoller.h"
#include "core/Event.h"
#include "core/Timer.h"
#include "core/WallClock.h"

namespace tq70::bus {

enum class PollStart { Started, PortClosed, NoModules };

// One module's poll: its station and the reading (no temperatures when unanswered).
struct StationReading {
  int station = 0;
  trend::Reading reading;
};

class BusPoll {
 public:

  BusPoll(RequestEngine& engine, std::unique_ptr<ITimer> timer, WallClock now);
  ~BusPoll();
  BusPoll(const BusPoll&) = delete;
  BusPoll& operator=(const BusPoll&) = delete;

  void SetStations(std::vector<int> stations) { stations_ = std::move(stations); }
  const std::vector<int>& Stations() const { return stations_; }
  // The first round at once, then one per interval.
  PollStart Start();
  void Stop(trend::StopReason why = trend::StopReason::Operator);
  bool Running() const { return running_; }
  void SetIntervalSeconds(int seconds);
  int IntervalSeconds() const { return intervalS_; }
  void SetShowFrames(bool on) { showFrames_ = on; }
  int Rounds() const { return rounds_; }

  Event<const StationReading&> Polled;
  Event<> RoundDone;
  Event<trend::StopReason> Stopped;

 private:
  void Round();
  void PollNext();

  RequestEngine& engine_;
  std::unique_ptr<ITimer> timer_;
  WallClock now_;
  std::vector<int> stations_;
  bool running_ = false;
  bool showFrames_ = false;
  int intervalS_ = 1;
  std::size_t next_ = 0;
  bool inRound_ = false;
  int rounds_ = 0;
  std::uint64_t run_ = 0;  // a new run at each start: replies of an earlier one are not ours
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  ScopedConnection tickConn_, lineConn_;
};

}  // namespace tq70::bus
