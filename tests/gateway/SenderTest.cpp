// The sender on a fake broker: the status first, the spool in order, each record leaving
// it only once the broker took all its messages; refusals and losses said once, what was
// in flight sent again on the next connection; "offline" at the end.
#include <gtest/gtest.h>

#include <deque>

#include "gateway/Payload.h"
#include "gateway/Sender.h"
#include "gateway/Spool.h"
#include "tests/support/TempDir.h"

namespace tq70::gateway {
namespace {

// Imitates an asynchronous client: each result is queued in pending and handed to the sender only
// by the next Run, as a real client's callbacks would be.
class FakeBroker final : public BrokerClient {
 public:
  bool reachable = true;
  std::string refusal;  // the broker's answer to a connection, when it refuses
  bool acknowledge = true;  // answer every publish at once
  std::deque<BrokerEvent> pending;
  std::vector<Message> sent;
  std::vector<int> unanswered;
  int connects = 0;

  bool Connect(std::string& why) override {
    ++connects;
    // Only an unreachable broker makes Connect fail; a refusal is a successful Connect followed by
    // a Refused event.
    if (!reachable) why = "Connection refused";
    else if (!refusal.empty()) pending.push_back({BrokerEvent::Kind::Refused, 0, refusal});
    else pending.push_back({BrokerEvent::Kind::Connected, 0, {}});
    return reachable;
  }
  int Publish(const Message& m, int, std::string&) override {
    sent.push_back(m);
    // Message ids are the 1-based count of sent messages, so unanswered id n stands for sent[n -
    // 1].
    const int mid = static_cast<int>(sent.size());
    if (acknowledge) pending.push_back({BrokerEvent::Kind::Published, mid, {}});
    else unanswered.push_back(mid);
    return mid;
  }
  std::vector<BrokerEvent> Run(int) override {
    std::vector<BrokerEvent> events(pending.begin(), pending.end());
    pending.clear();
    return events;
  }
  void Disconnect() override { pending.clear(); }
  std::vector<std::string> StateStations() const {
    std::vector<std::string> stations;
    for (const Message& m : sent)
      if (m.topic.ends_with("/state")) stations.push_back(m.topic.substr(2, m.topic.size() - 8));
    return stations;
  }
};

class SenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(spool.Open(why)) << why;
  }
  void Poll(int station) {
    Spool::Dropped dropped;
    std::string why;
    // All eight channels have values, so each reading yields nine messages: its state and eight
    // channels.
    const Reading r{1000, static_cast<std::uint8_t>(station), module::TemperatureRow{1, 2, 3, 4, 5, 6, 7, 8}, 0, 1};
    ASSERT_TRUE(spool.Append({StateJson(r)}, dropped, why));
  }
  void Turns(int n) {
    // Each turn moves the clock 100 ahead, so 30 turns are three seconds.
    for (int i = 0; i < n; ++i) sender.Turn(now += 100, 0);
  }

  // Members are built in declaration order; the spool and broker come before the sender, which
  // holds references to them.
  test::TempDir dir;
  Spool spool{dir / "spool", 1 << 20};
  FakeBroker broker;
  std::vector<std::string> said;
  Sender sender{SenderSettings{"p", 1, false, "mqtt://b:1883"}, spool, broker,
                [this](LogLevel, const std::string& text) { said.push_back(text); }};
  std::int64_t now = 0;
};

TEST_F(SenderTest, StatusFirstThenTheSpoolInOrderThenLive) {
  Poll(1);
  Poll(2);
  Turns(2);
  // The retained status plus two readings of nine messages each.
  ASSERT_GE(broker.sent.size(), 1u + 2 * 9);
  EXPECT_EQ(broker.sent[0].topic, "p/status");
  EXPECT_EQ(broker.sent[0].payload, "online");
  EXPECT_TRUE(broker.sent[0].retain);
  EXPECT_EQ(broker.sent[1].topic, "p/1/state");
  EXPECT_EQ(broker.sent[2].topic, "p/1/ch1");
  // Index 1 + 9: the second reading's state follows the first reading's nine messages.
  EXPECT_EQ(broker.sent[10].topic, "p/2/state");
  EXPECT_EQ(spool.Waiting(), 0u);
  Poll(3);
  Turns(2);
  EXPECT_EQ(broker.StateStations(), (std::vector<std::string>{"1", "2", "3"}));
  // Counts readings, not messages.
  EXPECT_EQ(sender.Published(), 3u);
  EXPECT_NE(said.front().find("connected to the broker mqtt://b:1883; 2 readings from the spool go first"), std::string::npos);
}

TEST_F(SenderTest, AnUnreachableBrokerIsSaidOnceAndTriedAgainWhileTheSpoolFills) {
  broker.reachable = false;
  for (int i = 1; i <= 5; ++i) {
    Poll(i);
    Turns(30);  // three seconds each
  }
  // Five polls of 30 turns are 150 turns; between 3 and 14 attempts shows retries spaced out
  // rather than one per turn.
  EXPECT_GT(broker.connects, 2);
  EXPECT_LT(broker.connects, 15);  // backed off, not every turn
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("cannot reach the broker mqtt://b:1883: Connection refused; readings are kept in the spool"),
            std::string::npos);
  EXPECT_EQ(spool.Waiting(), 5u);
  broker.reachable = true;
  Turns(200);
  EXPECT_EQ(broker.StateStations(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(spool.Waiting(), 0u);
}

TEST_F(SenderTest, WhatWasInFlightWhenTheConnectionWasLostGoesOutAgain) {
  Poll(1);
  Turns(1);
  broker.acknowledge = false;
  Poll(2);
  Poll(3);
  // Both readings, 18 messages, go out in this turn and none of them is acknowledged.
  Turns(1);
  // Station 2's state and a channel taken, the rest not: the record stays.
  broker.pending.push_back({BrokerEvent::Kind::Published, broker.unanswered[0], {}});
  broker.pending.push_back({BrokerEvent::Kind::Published, broker.unanswered[1], {}});
  broker.pending.push_back({BrokerEvent::Kind::Lost, 0, "the connection ended"});
  Turns(1);
  // Neither record is taken, because station 2 lacks acknowledgements and station 3 has none.
  EXPECT_EQ(spool.Waiting(), 2u);
  broker.acknowledge = true;
  Turns(50);
  // Station 3 appears twice too: all it had in flight is sent again after the reconnect.
  EXPECT_EQ(broker.StateStations(), (std::vector<std::string>{"1", "2", "3", "2", "3"}));
  EXPECT_EQ(spool.Waiting(), 0u);
  ASSERT_EQ(said.size(), 4u);  // connected, lost, connected, caught up
  EXPECT_NE(said[1].find("lost the broker mqtt://b:1883: the connection ended"), std::string::npos);
  EXPECT_NE(said[2].find("2 readings from the spool go first"), std::string::npos);
  EXPECT_NE(said[3].find("the spool is published (2 readings); live readings follow"), std::string::npos);
}

TEST_F(SenderTest, ARefusalIsSaidOnceAndKeepsTheReadings) {
  broker.refusal = "not authorised";
  for (int i = 0; i < 5; ++i) {
    Poll(1);
    Turns(200);
  }
  // The fake counts a connect each time it is tried, so at least one attempt per poll shows
  // retries go on after a refusal.
  EXPECT_GE(broker.connects, 5);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("refused the connection: not authorised; readings are kept in the spool"), std::string::npos);
  EXPECT_EQ(spool.Waiting(), 5u);
}

TEST_F(SenderTest, StopSaysOfflineAndDiscoveryComesWithEachConnection) {
  // A second sender with discovery on, sharing the fixture's spool and broker; the fixture's own
  // sender is never turned here.
  Sender discovering{SenderSettings{"p", 1, true, "mqtt://b:1883"}, spool, broker, [](LogLevel, const std::string&) {}};
  discovering.SetStations({4});
  discovering.Turn(1, 0);
  discovering.Turn(2, 0);
  // No poll ran, so the spool is empty and only the status and one station's eight configs go out.
  ASSERT_EQ(broker.sent.size(), 9u);  // status and eight configs
  EXPECT_EQ(broker.sent[1].topic, "homeassistant/sensor/tq70_p_4/ch1/config");
  std::int64_t clock = 10;
  // Each call of the clock advances it by 10 while Stop waits, up to the limit of 1000.
  discovering.Stop([&] { return clock += 10; }, 1000);
  EXPECT_EQ(broker.sent.back().topic, "p/status");
  EXPECT_EQ(broker.sent.back().payload, "offline");
  EXPECT_TRUE(broker.sent.back().retain);
}

}  // namespace
}  // namespace tq70::gateway
