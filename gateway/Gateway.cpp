/*
 * Runs the polling loop on the calling thread while a SenderThread turns the Sender on a second
 * thread, and hands each poll's readings to the sender through the spool. Each PollOnce opens the
 * line when its back-off allows, scans when configured to and no stations are set yet, and polls.
 * Whenever the link is closed, it stores unanswered readings instead. The flags lineDown_,
 * scanSaid_ and spoolFailed_ make each fault appear in the log once, and make a recovery appear
 * once. Run closes the link, joins the sender and returns the counts.
 */
#include "gateway/Gateway.h"

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "core/WallClock.h"
#include "gateway/Payload.h"
#include "module/Bus.h"
#include "protocol/Module1.h"
#include "serial/OpenErrors.h"

namespace tq70::gateway {
namespace {

// Milliseconds of the steady clock, which does not jump when the wall clock is set; back-offs and
// the sender run on it.
std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string LineText(const SerialLine& line) {
  // For rate 9600, 8 data bits, even parity and one stop bit this gives "9600 8E1".
  const char parity = line.parity == Parity::Odd ? 'O' : line.parity == Parity::Even ? 'E' : 'N';
  return std::to_string(line.rate) + " " + std::to_string(line.dataBits) + parity + (line.twoStopBits ? "2" : "1");
}

std::string SecondsText(double seconds) {
  std::ostringstream text;
  // Default stream formatting: 0.5 prints as "0.5", 1.0 as "1".
  text << seconds;
  return text.str();
}

std::string StationsText(const std::vector<std::uint8_t>& stations) {
  std::string text;
  // Stations {1, 2, 5} give "1,2,5"; an empty list gives "".
  for (const std::uint8_t s : stations) text += (text.empty() ? "" : ",") + std::to_string(s);
  return text;
}

// Stops the sender's thread however Run ends.
class SenderThread {
 public:
  // The thread starts in the constructor and turns the sender until stop_ is set, then lets it
  // stop within kStopWaitMs. stop_ is declared before thread_, so it is initialised before the
  // lambda can read it.
  explicit SenderThread(Sender& sender) : thread_([this, &sender] {
      while (!stop_) sender.Turn(SteadyMs(), 50);
      sender.Stop(SteadyMs, Gateway::kStopWaitMs);
    }) {}
  ~SenderThread() { Join(); }
  // Run calls Join, and the destructor calls it again; by then the thread is no longer joinable
  // and only the flag is set.
  void Join() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

// client_ is built on link_, and reader_ on client_; the members are declared in that order, so
// each is initialised before it is used.
Gateway::Gateway(const GatewayConfig& config, module::Link& link, GatewayPort port, Spool& spool, BrokerClient& broker,
                 Log log, std::function<bool()> stop)
    : config_(config),
      link_(link),
      port_(std::move(port)),
      spool_(spool),
      log_(std::move(log)),
      stop_(std::move(stop)),
      client_(link, 0, module::Timing{config.timeoutMs, config.retries}),
      reader_(client_, log_),
      sender_(SenderSettings{config.topicPrefix, config.qos, config.haDiscovery, config.broker.Text()}, spool, broker, log_) {}

bool Gateway::LineOpen(std::int64_t nowMs) {
  if (link_.IsOpen()) return true;
  // While the wait is running, no open is tried. With 1 s doubling to 30 s, failures at 0, 1000
  // and 3000 ms give retries due at 1000, 3000 and 7000 ms.
  if (!lineBackoff_.Due(nowMs)) return false;
  if (const int err = link_.Open(port_.number, config_.line)) {
    if (!lineDown_)
      log_(LogLevel::Warning, "cannot open " + port_.name + ": " + ExplainOpenError(err, Language::English) +
                                  "; readings published as unanswered, trying again with a growing wait");
    lineDown_ = true;
    lineBackoff_.Failed(nowMs);
    return false;
  }
  if (lineDown_) log_(LogLevel::Info, port_.name + " is open again; polling");
  lineDown_ = false;
  lineBackoff_.Succeeded();
  return true;
}

void Gateway::LineFailed(const std::string& why, std::int64_t nowMs) {
  // With the link closed, the next PollOnce stores unanswered readings and LineOpen reopens the
  // port after the back-off.
  link_.Close();
  log_(LogLevel::Warning, port_.name + " failed (" + why + "); readings published as unanswered, opening it again with a growing wait");
  lineDown_ = true;
  lineBackoff_.Failed(nowMs);
}

void Gateway::Scan(std::int64_t nowMs) {
  if (!scanBackoff_.Due(nowMs)) return;
  std::vector<std::uint8_t> all;
  for (int s = Module1::kFirstStation; s <= Module1::kLastStation; ++s) all.push_back(static_cast<std::uint8_t>(s));
  std::vector<std::uint8_t> found;
  for (const module::FoundModule& m : module::ScanStations(client_, all, stop_)) found.push_back(m.station);
  // A stop during the scan drops its result without logging or arming the back-off.
  if (stop_()) return;
  if (found.empty()) {
    if (!scanSaid_) log_(LogLevel::Warning, "scan: no module answered on " + port_.name + "; scanning again with a growing wait");
    scanSaid_ = true;
    scanBackoff_.Failed(nowMs);
    return;
  }
  log_(LogLevel::Info, "scan: stations " + StationsText(found) + " answer on " + port_.name);
  // Once stations are set, PollOnce stops scanning, because Stations() is no longer empty.
  reader_.SetStations(found);
  sender_.SetStations(found);
}

void Gateway::Store(const std::vector<Reading>& readings) {
  std::vector<std::string> records;
  for (const Reading& r : readings) records.push_back(StateJson(r));
  Spool::Dropped dropped;
  std::string why;
  // On failure this poll's readings are not added to the taken count.
  if (!spool_.Append(records, dropped, why)) {
    if (!spoolFailed_) log_(LogLevel::Error, "spool: cannot keep the readings (" + why + "); they are lost until it can");
    spoolFailed_ = true;
    return;
  }
  if (spoolFailed_) log_(LogLevel::Info, "spool: readings are kept again");
  spoolFailed_ = false;
  counts_.taken += records.size();
  if (dropped.count > 0)
    log_(LogLevel::Warning, "spool full (" + std::to_string(config_.spoolMaxBytes >> 20) + " MB): dropped the " +
                                std::to_string(dropped.count) + " oldest readings not yet published, taken from " +
                                TimeOf(dropped.first) + " to " + TimeOf(dropped.last));
}

void Gateway::PollOnce() {
  const std::int64_t now = SteadyMs();
  std::vector<Reading> readings;
  // A scan is run only while the line is open.
  if (LineOpen(now) && config_.scan && reader_.Stations().empty()) Scan(now);
  if (link_.IsOpen()) {
    try {
      readings = reader_.Poll(now, SystemWallMs());
    } catch (const module::ModuleError& e) {
      // Only a port failure is handled here; any other module error leaves Run.
      if (e.kind() != module::ModuleError::Kind::PortFailed) throw;
      LineFailed(e.what(), now);
    }
  }
  // This covers a line that did not open and one that failed during Poll, in which case readings
  // is still empty.
  if (!link_.IsOpen()) readings = reader_.Unanswered(SystemWallMs());
  // With no stations yet (a scan still pending) both paths give no readings, and nothing is
  // stored.
  if (!readings.empty()) Store(readings);
  ++counts_.polls;
}

GatewayCounts Gateway::Run() {
  reader_.SetStations(config_.stations);
  sender_.SetStations(config_.stations);
  log_(LogLevel::Info, "publishing " + (config_.scan ? std::string("the stations a scan finds") : "stations " + StationsText(config_.stations)) +
                           " on " + port_.name + " at " + LineText(config_.line) + " to " + config_.broker.Text() + " under " +
                           config_.topicPrefix + "/ every " + SecondsText(config_.intervalS) + " s; spool " + spool_.Folder() +
                           " (" + std::to_string(spool_.Waiting()) + " readings waiting)");
  SenderThread sending(sender_);
  // The fractional seconds are converted to clock ticks: 0.05 becomes 50 ms.
  const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(config_.intervalS));
  auto next = std::chrono::steady_clock::now();
  try {
    while (!stop_()) {
      PollOnce();
      // The deadline advances from the previous deadline rather than from now. With a 1 s
      // interval, a 300 ms poll is followed by about 700 ms of sleep.
      next += interval;
      const auto now = std::chrono::steady_clock::now();
      if (next < now) next = now;  // a poll longer than the interval: the next one at once, no burst to catch up
      // Sleeping in slices of at most 20 ms notices stop_ within about 20 ms.
      while (!stop_() && std::chrono::steady_clock::now() < next)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(next - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
    }
  } catch (const StopPolling&) {
  }
  try {
    // Closing can itself hit the pause and throw StopPolling.
    link_.Close();
  } catch (const StopPolling&) {
    link_.Close();  // the pause stops a poll once; the late answer is waited out now
  }
  // The sender thread is joined before Published is read, so the count includes its last
  // publishes.
  sending.Join();
  counts_.published = sender_.Published();
  counts_.waiting = spool_.Waiting();
  log_(LogLevel::Info, "stopped: " + std::to_string(counts_.polls) + " polls, " + std::to_string(counts_.taken) +
                           " readings taken, " + std::to_string(counts_.published) + " published, " +
                           std::to_string(counts_.waiting) + " wait in the spool (synced)");
  return counts_;
}

}  // namespace tq70::gateway
