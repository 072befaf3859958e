/*
 * Runs timed polling rounds over the engine. Each tick calls Round, which walks the station list
 * one request at a time: each reply callback raises Polled and sends the next request, and
 * RoundDone is raised once the list is done. The run counter and the shared alive flag make late
 * callbacks return after a restart or destruction. LineEnded from the engine, or a failed send,
 * stops a running poll with a matching reason.
 */
#include "console/bus/BusPoll.h"

#include "console/bus/BusRequests.h"

namespace tq70::bus {

BusPoll::BusPoll(RequestEngine& engine, std::unique_ptr<ITimer> timer, WallClock now)
    : engine_(engine), timer_(std::move(timer)), now_(std::move(now)) {
  timer_->Stop();
  timer_->SetInterval(intervalS_ * 1000);
  tickConn_ = timer_->Tick.Connect([this] { Round(); });
  lineConn_ = engine_.LineEnded.Connect([this](LineEnd end) {
    if (!running_) return;
    Stop(end == LineEnd::Lost        ? trend::StopReason::PortLost
         : end == LineEnd::Detecting ? trend::StopReason::Detecting
                                     : trend::StopReason::PortClosed);
  });
}

// Clearing the flag makes callbacks still held by the engine return at once instead of touching a
// destroyed poll.
BusPoll::~BusPoll() {
  *alive_ = false;
  timer_->Stop();
}

PollStart BusPoll::Start() {
  if (running_) return PollStart::Started;
  if (!engine_.Comm() || !engine_.Comm()->PortOpen()) return PollStart::PortClosed;
  if (stations_.empty()) return PollStart::NoModules;
  running_ = true;
  inRound_ = false;
  ++run_;
  timer_->SetInterval(intervalS_ * 1000);
  timer_->Start();
  Round();
  return PollStart::Started;
}

void BusPoll::Stop(trend::StopReason why) {
  if (!running_) return;
  running_ = false;
  inRound_ = false;
  timer_->Stop();
  Stopped.Raise(why);
}

void BusPoll::SetIntervalSeconds(int seconds) {
  if (seconds <= 0) return;
  intervalS_ = seconds;
  timer_->SetInterval(seconds * 1000);
  if (running_) timer_->Start();
}

void BusPoll::Round() {
  if (!running_ || inRound_) return;  // the round before is still under way
  if (engine_.Lent()) return;          // a profile job has the port: this round is skipped
  inRound_ = true;
  next_ = 0;
  PollNext();
}

void BusPoll::PollNext() {
  if (next_ >= stations_.size()) {
    inRound_ = false;
    ++rounds_;
    RoundDone.Raise();
    return;
  }
  const int station = stations_[next_++];
  const std::int64_t sentAt = now_();
  const std::uint64_t run = run_;
  std::weak_ptr<bool> alive = alive_;
  SendRead(engine_, station, Module1::Req::AllTempsRead, !showFrames_,
           [this, alive, run, station, sentAt](RequestOutcome outcome, std::span<const std::uint8_t> reply) {
             if (alive.expired() || run != run_ || !running_) return;
             if (outcome == RequestOutcome::NotSent) {
               // The engine checks the port first. If that has already stopped the poll, the Stop
               // below does nothing because running_ is false.
               engine_.CheckPortLost();
               Stop(trend::StopReason::SendFailed);
               return;
             }
             if (outcome == RequestOutcome::Dropped) {  // the line was taken: this round ends
               // RoundDone is not raised, and clearing inRound_ lets the next tick start a fresh
               // round from the first station.
               inRound_ = false;
               return;
             }
             // Any outcome but Answered still reports the station, with no temperatures, so the
             // window can count it as unanswered.
             StationReading r{station, {sentAt, std::nullopt}};
             if (outcome == RequestOutcome::Answered) r.reading.temps = trend::TrendPoller::TempsOf(reply);
             Polled.Raise(r);
             PollNext();
           });
}

}  // namespace tq70::bus
