/*
 * Walks a station range for BusScan. Start sets the range and calls Ask. Each reply callback
 * either moves on to the next station or, when something answered, chains ReadDetail through three
 * reads before Found and the next Ask. Only one request is out at a time, because each request is
 * sent from the previous one's callback. The round counter and the alive flag discard replies that
 * arrive after a stop, a restart or destruction, and End raises Ended with its reason.
 */
#include "console/bus/BusScan.h"

#include "console/bus/BusRequests.h"
#include "console/trend/TrendPoller.h"

namespace tq70::bus {

using Module1::Req;

BusScan::BusScan(RequestEngine& engine) : engine_(engine) {}

BusScan::~BusScan() { *alive_ = false; }

bool BusScan::Start(int first, int last) {
  if (running_ || first > last) return false;
  if (!engine_.Comm() || !engine_.Comm()->PortOpen() || engine_.Lent()) return false;
  running_ = true;
  // Bumped so that callbacks of an earlier scan fail Stale and return.
  ++round_;
  first_ = first;
  last_ = last;
  next_ = first;
  asked_ = 0;
  Ask();
  return true;
}

void BusScan::Stop() {
  if (running_) End(ScanEnd::Stopped);
}

void BusScan::End(ScanEnd why) {
  running_ = false;
  Ended.Raise(why);
}

bool BusScan::EndsScan(RequestOutcome outcome) {
  if (outcome == RequestOutcome::NotSent) {
    engine_.CheckPortLost();
    End(ScanEnd::SendFailed);
    return true;
  }
  if (outcome == RequestOutcome::Dropped) {
    End(ScanEnd::Interrupted);
    return true;
  }
  return false;
}

void BusScan::Ask() {
  if (next_ > last_) {
    End(ScanEnd::Completed);
    return;
  }
  const int station = next_++;
  const std::uint64_t round = round_;
  std::weak_ptr<bool> alive = alive_;
  SendRead(engine_, station, Req::StationRead, !showFrames_,
           [this, alive, round, station](RequestOutcome outcome, std::span<const std::uint8_t>) {
             if (alive.expired() || Stale(round) || EndsScan(outcome)) return;
             if (outcome == RequestOutcome::Missed) {
               // A silent station still counts as done, so Progress reaches Total when the whole
               // range has been asked.
               ++asked_;
               Progress.Raise(asked_);
               Ask();
               return;
             }
             // Answered, or refused: either way a module is there.
             module_ = BusModule{};
             module_.station = station;
             ReadDetail(0);
           });
}

// The identifier, the types and the temperatures, in turn; a read that is not answered
// leaves its column empty.
void BusScan::ReadDetail(int step) {
  static constexpr Req kSteps[] = {Req::IdRead, Req::AllTypesRead, Req::AllTempsRead};
  // Past the last step the module is complete: for example, step 3 comes after IdRead,
  // AllTypesRead and AllTempsRead.
  if (step == static_cast<int>(std::size(kSteps))) {
    ++asked_;
    Found.Raise(module_);
    Progress.Raise(asked_);
    Ask();
    return;
  }
  const std::uint64_t round = round_;
  std::weak_ptr<bool> alive = alive_;
  SendRead(engine_, module_.station, kSteps[step], !showFrames_,
           [this, alive, round, step](RequestOutcome outcome, std::span<const std::uint8_t> reply) {
             if (alive.expired() || Stale(round) || EndsScan(outcome)) return;
             if (outcome == RequestOutcome::Answered) {
               const auto words = WordsOf(reply);
               // A field is set only when the reply has exactly the expected word count. Otherwise
               // it stays empty, as it does for a missed read.
               if (step == 0 && words.size() == 1) module_.id = words[0];
               if (step == 1 && words.size() == trend::kChannels) {
                 Types t{};
                 std::copy(words.begin(), words.end(), t.begin());
                 module_.types = t;
               }
               if (step == 2) module_.temps = trend::TrendPoller::TempsOf(reply);
             }
             ReadDetail(step + 1);
           });
}

}  // namespace tq70::bus
