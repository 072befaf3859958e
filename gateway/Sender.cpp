/*
 * Runs the publishing states Down, Connecting and Up over a BrokerClient, driven by Turn on one
 * thread. Turn reconnects when the back-off is due, feeds the broker's events to Handle and times
 * out an unanswered connection. While Up, it sends the discovery configs and lets Pump publish
 * spool records from next_ within kWindow. mids_ maps each message id to its record and inFlight_
 * counts each record's messages not yet taken; Acknowledged releases a record to the spool only
 * when it and every older record are fully taken. GoDown drops all in-flight bookkeeping, and only
 * the station list is shared with other threads, under stationsMutex_.
 */
#include "gateway/Sender.h"

#include "module/Module.h"

namespace tq70::gateway {

Sender::Sender(SenderSettings settings, Spool& spool, BrokerClient& broker, Log log)
    : settings_(std::move(settings)), spool_(spool), broker_(broker), log_(std::move(log)) {}

// The flag makes the next turn that finds the connection up publish discovery for the new list.
void Sender::SetStations(std::vector<std::uint8_t> stations) {
  std::lock_guard lock(stationsMutex_);
  stations_ = std::move(stations);
  stationsChanged_ = true;
}

void Sender::Say(LogLevel level, const std::string& key, const std::string& text) {
  // Repeated "down" warnings while retrying are logged once; another key such as "up" lets the
  // next "down" log again. Refused keys carry the reason, so a new reason is logged.
  if (key == lastKey_) return;
  lastKey_ = key;
  log_(level, text);
}

void Sender::Turn(std::int64_t nowMs, int waitMs) {
  // now_ lets Send, which takes no clock argument, pass the time to GoDown.
  now_ = nowMs;
  if (state_ == State::Down && backoff_.Due(nowMs)) Connect(nowMs);
  for (const BrokerEvent& event : broker_.Run(waitMs)) Handle(event, nowMs);
  // A broker that never answers would leave the state Connecting; after kConnectAnswerMs it is
  // treated as down.
  if (state_ == State::Connecting && nowMs - connectingSince_ > kConnectAnswerMs) {
    Say(LogLevel::Warning, "down", "the broker " + settings_.broker + " did not answer the connection; readings are kept in the spool");
    GoDown(nowMs);
  }
  // This is checked after the events, so a connection that came up in this turn publishes in the
  // same turn.
  if (state_ == State::Up) {
    bool changed = false;
    std::vector<std::uint8_t> stations;
    {
      std::lock_guard lock(stationsMutex_);
      // swap reads and clears the flag in one step under the lock; the list is copied so
      // publishing runs without holding the lock.
      std::swap(changed, stationsChanged_);
      stations = stations_;
    }
    if (changed && settings_.discovery)
      for (const Message& m : DiscoveryMessages(settings_.prefix, stations)) Send(m, nullptr);
    Pump();
  }
  // savedAt_ starts at 0, so the first save comes once nowMs reaches kSavePositionMs.
  if (nowMs - savedAt_ >= kSavePositionMs) {
    savedAt_ = nowMs;
    std::string why;
    if (!spool_.SavePosition(why)) Say(LogLevel::Warning, "position", "spool: " + why);
  }
}

void Sender::Connect(std::int64_t nowMs) {
  std::string why;
  // A started connection is only Connecting; Up waits for the Connected event.
  if (broker_.Connect(why)) {
    state_ = State::Connecting;
    connectingSince_ = nowMs;
    return;
  }
  Say(LogLevel::Warning, "down", "cannot reach the broker " + settings_.broker + ": " + why +
                                     "; readings are kept in the spool, trying again");
  backoff_.Failed(nowMs);
}

void Sender::Handle(const BrokerEvent& event, std::int64_t nowMs) {
  switch (event.kind) {
    case BrokerEvent::Kind::Connected:
      // A Connected event that arrives after GoDown, such as after the answer timed out, is
      // ignored.
      if (state_ == State::Connecting) OnConnected();
      break;
    case BrokerEvent::Kind::Refused:
      Say(LogLevel::Error, "refused " + event.why,
          "the broker " + settings_.broker + " refused the connection: " + event.why +
              "; readings are kept in the spool, trying again");
      GoDown(nowMs);
      break;
    case BrokerEvent::Kind::Lost:
      // Already down: the loss was said and handled.
      if (state_ == State::Down) break;
      Say(LogLevel::Warning, "down",
          (state_ == State::Up ? "lost the broker " : "cannot connect to the broker ") + settings_.broker + ": " +
              event.why + "; readings are kept in the spool until it is back");
      GoDown(nowMs);
      break;
    // Status and discovery messages carry no tracked id, so their acknowledgements find no entry
    // and only drain finished records.
    case BrokerEvent::Kind::Published: Acknowledged(event.mid); break;
  }
}

void Sender::OnConnected() {
  state_ = State::Up;
  backoff_.Succeeded();
  // What was in flight on the old connection is forgotten and next_ goes back to the spool's first
  // record, so those records are sent again and a reading may arrive twice.
  inFlight_.clear();
  mids_.clear();
  messagesInFlight_ = 0;
  next_ = spool_.First();
  backlog_ = spool_.Waiting();
  Say(LogLevel::Info, "up", "connected to the broker " + settings_.broker +
                                (backlog_ > 0 ? "; " + std::to_string(backlog_) + " readings from the spool go first" : ""));
  // "online" goes out before the discovery configs and the spool records that the rest of this
  // turn publishes.
  Send({StatusTopic(settings_.prefix), std::string(kOnline), true}, nullptr);
  std::lock_guard lock(stationsMutex_);
  stationsChanged_ = true;  // the discovery configs again on each connection
}

void Sender::GoDown(std::int64_t nowMs) {
  broker_.Disconnect();
  state_ = State::Down;
  backoff_.Failed(nowMs);
  inFlight_.clear();
  mids_.clear();
  messagesInFlight_ = 0;
}

bool Sender::Send(const Message& message, int* mid) {
  std::string why;
  // An id below 0 means the message was not queued. The connection is then given up, and records
  // not yet acknowledged stay in the spool.
  const int id = broker_.Publish(message, settings_.qos, why);
  if (id < 0) {
    Say(LogLevel::Warning, "down", "the broker " + settings_.broker + " took no message: " + why +
                                       "; readings are kept in the spool");
    GoDown(now_);
    return false;
  }
  if (mid != nullptr) *mid = id;
  return true;
}

void Sender::Pump() {
  while (state_ == State::Up && messagesInFlight_ < kWindow) {
    // room counts records: the free message slots divided by 1 + kChannels messages per record,
    // plus one, so at least one record is read while any slot is free.
    const std::size_t room = (kWindow - messagesInFlight_) / (1 + module::kChannels) + 1;
    const auto records = spool_.Read(next_, room);
    if (records.empty()) break;
    for (const Spool::Record& record : records) {
      // next_ moves past each record before its messages go out, so a damaged record is not read
      // again.
      next_ = record.seq + 1;
      const auto messages = MessagesOf(settings_.prefix, record.text);
      if (!messages) Say(LogLevel::Warning, "damaged", "spool: record " + std::to_string(record.seq) + " is damaged; left out");
      // A damaged record counts zero messages, so it leaves the spool like a taken one, in its
      // turn.
      inFlight_[record.seq] = messages ? messages->size() : 0;
      for (const Message& m : messages.value_or(std::vector<Message>{})) {
        int mid = 0;
        // A failed Send has already gone down and cleared the bookkeeping, so the loop stops at
        // once.
        if (!Send(m, &mid)) return;
        mids_[mid] = record.seq;
        ++messagesInFlight_;
      }
    }
    // -1 is no message id; the call only drains records already at zero.
    Acknowledged(-1);  // records without messages
  }
  // This is reported once, when the records waiting at connection time have all left the spool.
  if (backlog_ > 0 && spool_.Waiting() == 0) {
    Say(LogLevel::Info, "live", "the spool is published (" + std::to_string(backlog_) + " readings); live readings follow");
    backlog_ = 0;
  }
}

void Sender::Acknowledged(int mid) {
  if (const auto found = mids_.find(mid); found != mids_.end()) {
    // Each acknowledged message lowers its record's count, never below zero.
    if (const auto record = inFlight_.find(found->second); record != inFlight_.end() && record->second > 0) --record->second;
    mids_.erase(found);
    --messagesInFlight_;
  }
  std::uint64_t done = 0;
  // Only leading records of the ordered map finish, so the spool moves forward in order: from
  // {5:0, 6:0, 7:2}, records 5 and 6 go, done becomes 7, and 7 waits.
  while (!inFlight_.empty() && inFlight_.begin()->second == 0) {
    done = inFlight_.begin()->first + 1;
    inFlight_.erase(inFlight_.begin());
    ++published_;
  }
  if (done > 0) spool_.Acknowledge(done);
}

void Sender::Stop(const std::function<std::int64_t()>& nowMs, int waitMs) {
  if (state_ == State::Up) {
    int mid = -1;
    if (Send({StatusTopic(settings_.prefix), std::string(kOffline), true}, &mid)) {
      // Waits in runs of 50 ms until the offline message's id is published, the connection drops,
      // or waitMs has passed; meanwhile Handle still acknowledges spool records that are taken.
      const std::int64_t end = nowMs() + waitMs;
      bool taken = false;
      while (!taken && state_ == State::Up && nowMs() < end)
        for (const BrokerEvent& event : broker_.Run(50)) {
          Handle(event, nowMs());
          taken = taken || (event.kind == BrokerEvent::Kind::Published && event.mid == mid);
        }
    }
    // The offline status was sent above, and Disconnect sends no will.
    broker_.Disconnect();
    state_ = State::Down;
  }
  std::string why;
  // The position is saved whatever the state, also when the broker was down.
  if (!spool_.SavePosition(why)) log_(LogLevel::Warning, "spool: " + why);
}

}  // namespace tq70::gateway
