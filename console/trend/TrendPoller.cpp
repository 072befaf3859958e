#include "console/trend/TrendPoller.h"

#include "console/Commands.h"
#include "protocol/RegisterMap.h"

namespace tq70::trend {

TrendPoller::TrendPoller(RequestEngine& engine, std::unique_ptr<ITimer> timer, WallClock now, Station station)
    : engine_(engine), timer_(std::move(timer)), now_(std::move(now)), station_(std::move(station)) {
  timer_->Stop();
  timer_->SetInterval(intervalS_ * 1000);
  tickConn_ = timer_->Tick.Connect([this] { Poll(); });
  lineConn_ = engine_.LineEnded.Connect([this](LineEnd end) {
    if (!running_) return;
    Stop(end == LineEnd::Lost ? StopReason::PortLost
         : end == LineEnd::Detecting ? StopReason::Detecting
                                     : StopReason::PortClosed);
  });
}

TrendPoller::~TrendPoller() {
  *alive_ = false;
  timer_->Stop();
}

namespace {
// The temperature panel's "读取所有": the poll is exactly its request.
const CommandSpec& ReadAll() { return *FindRequest(Module1::Req::AllTempsRead); }
}  // namespace

Module1::Request TrendPoller::RequestTo(std::uint8_t station) {
  return Module1::RequestOf(station, ReadAll().request, ReadAll().channel);
}

std::optional<Temps> TrendPoller::TempsOf(std::span<const std::uint8_t> reply) {
  if (reply.size() < 3 + 2 * kChannels) return std::nullopt;
  Temps t{};
  for (std::size_t i = 0; i < kChannels; ++i) {
    t[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(reply[3 + 2 * i] << 8 | reply[4 + 2 * i]));
  }
  return t;
}

StartRefusal TrendPoller::Start() {
  if (running_) return StartRefusal::None;
  if (!engine_.Comm() || !engine_.Comm()->PortOpen()) return StartRefusal::PortClosed;
  if (!station_()) return StartRefusal::BadStation;
  running_ = true;
  pending_ = false;
  missedInRow_ = 0;
  ++round_;
  timer_->SetInterval(intervalS_ * 1000);
  timer_->Start();
  Poll();
  return StartRefusal::None;
}

void TrendPoller::Stop(StopReason why) {
  if (!running_) return;
  running_ = false;
  pending_ = false;
  timer_->Stop();
  Stopped.Raise(why);
}

void TrendPoller::SetIntervalSeconds(int seconds) {
  if (seconds <= 0) return;
  intervalS_ = seconds;
  timer_->SetInterval(seconds * 1000);
  if (running_) timer_->Start();  // the next poll one new interval from now
}

void TrendPoller::Poll() {
  if (!running_ || pending_) return;  // the previous poll still waits: no pile-up
  if (!engine_.Comm() || !engine_.Comm()->PortOpen()) {
    Stop(StopReason::PortClosed);
    return;
  }
  if (engine_.Lent()) return;  // a profile job has the port: this poll is skipped
  const auto station = station_();
  if (!station) return;  // the station box holds no station now: this poll is skipped
  pending_ = true;
  ++sent_;
  const std::int64_t sentAt = now_();
  const std::uint64_t round = round_;
  std::weak_ptr<bool> alive = alive_;
  SendOptions options;
  options.quiet = !showInMonitor_;
  options.done = [this, alive, sentAt, round](RequestOutcome outcome, std::span<const std::uint8_t> reply) {
    if (alive.expired()) return;
    Ended(outcome, reply, sentAt, round);
  };
  engine_.Send(ReadAll().requestCode, RequestTo(*station), std::move(options));
}

void TrendPoller::Ended(RequestOutcome outcome, std::span<const std::uint8_t> reply, std::int64_t sentAt,
                        std::uint64_t round) {
  if (round != round_ || !running_) return;
  pending_ = false;
  Reading r;
  r.ms = sentAt;
  switch (outcome) {
    case RequestOutcome::Answered:
      r.temps = TempsOf(reply);
      break;
    case RequestOutcome::Refused:
    case RequestOutcome::Missed:
      break;
    case RequestOutcome::NotSent:
      // The frame could not be written: the port is of no use until it is opened again.
      // A device gone away is said as such (the line's end stops polling), else this.
      engine_.CheckPortLost();
      Stop(StopReason::SendFailed);
      return;
    case RequestOutcome::Dropped:
      return;  // nothing asked the module: no sample (the line's end stops polling)
  }
  if (r.temps) {
    missedInRow_ = 0;
  } else {
    ++missed_;
    ++missedInRow_;
  }
  Polled.Raise(r);
}

}  // namespace tq70::trend
