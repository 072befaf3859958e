#pragma once
// The broker's side of the gateway: keeps a connection to the broker (retried with a
// back-off), says each change of it once, and publishes the spool's records in order,
// each leaving the spool only once the broker has taken all its messages (PUBACK at QoS 1).
// On every connection the status goes out as "online" (retained; the last will says
// "offline"), then Home Assistant's discovery configs when asked for, then the oldest
// record not yet taken, so that readings kept while the broker was away go out before the
// live ones with their own time stamps. A connection lost with messages in flight sends
// them again on the next: a reading may then arrive twice, never not at all.
// Driven by Turn from one thread; the network is the BrokerClient's (libmosquitto in the
// program, a fake in tests).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "gateway/Backoff.h"
#include "gateway/Payload.h"
#include "gateway/Spool.h"

namespace tq70::gateway {

struct BrokerEvent {
  enum class Kind { Connected, Refused, Lost, Published };
  Kind kind = Kind::Lost;
  int mid = 0;      // Published: the message's id
  std::string why;  // Refused, Lost: in words
};

class BrokerClient {
 public:
  virtual ~BrokerClient() = default;
  // Starts a new connection (the last will set); false with `why` when it could not even
  // begin (no such host, nothing listening). The answer comes as an event.
  virtual bool Connect(std::string& why) = 0;
  // Queues a message; its id, or -1 with `why`.
  virtual int Publish(const Message& message, int qos, std::string& why) = 0;
  // Runs the network for up to `waitMs` (just waits without a connection); the events since.
  virtual std::vector<BrokerEvent> Run(int waitMs) = 0;
  // Ends the connection (the will is not sent).
  virtual void Disconnect() = 0;
};

enum class LogLevel { Info, Warning, Error };
using Log = std::function<void(LogLevel, const std::string&)>;

struct SenderSettings {
  std::string prefix;
  int qos = 1;
  bool discovery = false;
  std::string broker;  // as the log names it
};

class Sender {
 public:
  // Messages in flight at once: enough to keep a broker busy, few to send again after a loss.
  static constexpr std::size_t kWindow = 256;
  static constexpr int kFirstRetryMs = 1000;
  static constexpr int kLongestRetryMs = 10000;
  static constexpr int kConnectAnswerMs = 30000;
  static constexpr int kSavePositionMs = 1000;

  Sender(SenderSettings settings, Spool& spool, BrokerClient& broker, Log log);

  // The stations of Home Assistant's configs (a scan finds them later); safe from any thread.
  void SetStations(std::vector<std::uint8_t> stations);
  // One turn at `nowMs` (a steady clock): connects when due, takes the broker's events
  // (waiting up to `waitMs` for them), publishes what the spool holds.
  void Turn(std::int64_t nowMs, int waitMs);
  // Ends: "offline" published and waited for (turns of up to `waitMs` in all), the
  // connection closed, the spool's position saved.
  void Stop(const std::function<std::int64_t()>& nowMs, int waitMs);

  bool Connected() const { return state_ == State::Up; }
  std::uint64_t Published() const { return published_; }

 private:
  enum class State { Down, Connecting, Up };

  void Connect(std::int64_t nowMs);
  void Handle(const BrokerEvent& event, std::int64_t nowMs);
  void OnConnected();
  void GoDown(std::int64_t nowMs);
  void Acknowledged(int mid);
  void Pump();
  bool Send(const Message& message, int* mid);
  // Logs `text` unless the last thing said had the same `key`: one line per change.
  void Say(LogLevel level, const std::string& key, const std::string& text);

  SenderSettings settings_;
  Spool& spool_;
  BrokerClient& broker_;
  Log log_;
  State state_ = State::Down;
  Backoff backoff_{kFirstRetryMs, kLongestRetryMs};
  std::int64_t now_ = 0;
  std::int64_t connectingSince_ = 0;
  std::int64_t savedAt_ = 0;
  std::uint64_t next_ = 0;                    // the next record to publish
  std::map<std::uint64_t, std::size_t> inFlight_;  // record -> its messages not yet taken
  std::unordered_map<int, std::uint64_t> mids_;    // message id -> its record
  std::size_t messagesInFlight_ = 0;
  std::uint64_t backlog_ = 0;                 // records waiting when the connection came
  std::string lastKey_;
  std::atomic<std::uint64_t> published_{0};
  std::mutex stationsMutex_;
  std::vector<std::uint8_t> stations_;
  bool stationsChanged_ = false;
};

}  // namespace tq70::gateway
