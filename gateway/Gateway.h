#pragma once
// The gateway's run: the line polled on this thread at the configured interval, each
// poll's readings put in the spool (on the disk before the next poll), the broker fed from
// the spool by a Sender on a thread of its own, so that a slow or absent broker never
// holds up the poll. The line's faults are said once and retried with a back-off: a port
// that will not open or fails is opened again, its modules published as unanswered
// meanwhile; a scan that found nobody is run again. Everything said goes to the log, one
// line per change of state, never per reading.
#include <cstdint>
#include <functional>
#include <string>

#include "gateway/BusReader.h"
#include "gateway/GatewayConfig.h"
#include "gateway/Sender.h"
#include "gateway/Spool.h"
#include "module/Module.h"

namespace tq70::gateway {

// What the link's pause throws when the gateway is to stop: the poll ends where it is.
struct StopPolling {};

struct GatewayCounts {
  std::uint64_t polls = 0;
  std::uint64_t taken = 0;      // readings put in the spool
  std::uint64_t published = 0;  // readings the broker has taken
  std::uint64_t waiting = 0;    // readings left in the spool
};

// The port as the gateway opens it again: its number for the link, its name for the log.
struct GatewayPort {
  int number = 0;
  std::string name;
};

class Gateway {
 public:
  static constexpr int kFirstRetryMs = 1000;
  static constexpr int kLongestRetryMs = 30000;
  static constexpr int kStopWaitMs = 5000;  // for "offline" to reach the broker at the end

  Gateway(const GatewayConfig& config, module::Link& link, GatewayPort port, Spool& spool, BrokerClient& broker,
          Log log, std::function<bool()> stop);
  // Polls and publishes until `stop` says so; then the sender publishes "offline" and the
  // spool's position is saved. The spool must be open.
  GatewayCounts Run();

 private:
  bool LineOpen(std::int64_t nowMs);
  void LineFailed(const std::string& why, std::int64_t nowMs);
  void Scan(std::int64_t nowMs);
  void Store(const std::vector<Reading>& readings);
  void PollOnce();

  const GatewayConfig& config_;
  module::Link& link_;
  GatewayPort port_;
  Spool& spool_;
  Log log_;
  std::function<bool()> stop_;
  module::ModuleClient client_;
  BusReader reader_;
  Sender sender_;
  Backoff lineBackoff_{kFirstRetryMs, kLongestRetryMs};
  Backoff scanBackoff_{kFirstRetryMs, kLongestRetryMs};
  bool lineDown_ = false;
  bool scanSaid_ = false;
  bool spoolFailed_ = false;
  GatewayCounts counts_;
};

}  // namespace tq70::gateway
