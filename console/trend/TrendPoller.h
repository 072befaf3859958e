#pragma once
// The trend's poll: every interval it sends the read-all-temperatures request of the
// temperature panel ("读取所有") through the engine, so the window's CH1..CH8 follow the
// same replies. A poll is not sent while the previous one still awaits its reply; a
// poll nobody answered is counted. Polling ends when the line stops being the
// engine's (port closed, adapter gone, detection started) or a poll could not be
// written to it (a port whose device went away unnoticed): said once, not every interval.
// While a profile job has borrowed the port, polls are skipped.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/RequestEngine.h"
#include "console/trend/TrendHistory.h"
#include "core/Event.h"
#include "core/Timer.h"
#include "core/WallClock.h"

namespace tq70::trend {

// Why polling stopped.
enum class StopReason { Operator, PortClosed, PortLost, Detecting, SendFailed };

// Why polling did not start.
enum class StartRefusal { None, PortClosed, BadStation };

// One poll's outcome: its time and the eight registers, or nothing when unanswered.
struct Reading {
  std::int64_t ms = 0;
  std::optional<Temps> temps;
};

class TrendPoller {
 public:
  static constexpr int kIntervalsS[] = {1, 2, 5, 10, 30, 60};
  static constexpr int kFirstIntervalS = 2;
  // Misses in a row after which the module is said not to answer.
  static constexpr int kSilentAfter = 3;

  using Station = std::function<std::optional<std::uint8_t>()>;  // nothing for a box holding no station

  TrendPoller(RequestEngine& engine, std::unique_ptr<ITimer> timer, WallClock now, Station station);
  ~TrendPoller();
  TrendPoller(const TrendPoller&) = delete;
  TrendPoller& operator=(const TrendPoller&) = delete;

  // Sends the first poll at once, then one per interval.
  StartRefusal Start();
  void Stop(StopReason why = StopReason::Operator);
  bool Running() const { return running_; }
  // A poll awaits its reply.
  bool Pending() const { return pending_; }

  void SetIntervalSeconds(int seconds);
  int IntervalSeconds() const { return intervalS_; }
  // Polls written to the monitor (off: they go out quietly).
  void SetShowInMonitor(bool on) { showInMonitor_ = on; }
  bool ShowInMonitor() const { return showInMonitor_; }

  int Sent() const { return sent_; }
  int Missed() const { return missed_; }
  int MissedInRow() const { return missedInRow_; }
  bool Silent() const { return missedInRow_ >= kSilentAfter; }

  // One poll's request to the station.
  static Module1::Request RequestTo(std::uint8_t station);
  // The eight registers of a read-all reply frame.
  static std::optional<Temps> TempsOf(std::span<const std::uint8_t> reply);

  Event<const Reading&> Polled;
  Event<StopReason> Stopped;

 private:
  void Poll();
  void Ended(RequestOutcome outcome, std::span<const std::uint8_t> reply, std::int64_t sentAt, std::uint64_t round);

  RequestEngine& engine_;
  std::unique_ptr<ITimer> timer_;
  WallClock now_;
  Station station_;
  bool running_ = false;
  bool pending_ = false;
  bool showInMonitor_ = false;
  int intervalS_ = kFirstIntervalS;
  int sent_ = 0, missed_ = 0, missedInRow_ = 0;
  std::uint64_t round_ = 0;  // a new round at each start: replies of an earlier one are not ours
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  ScopedConnection tickConn_, lineConn_;
};

}  // namespace tq70::trend
