// What goes to the broker: the state object of a reading, the channel numbers, the time
// with its offset and milliseconds, Home Assistant's configs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "gateway/Payload.h"
#include "protocol/Codings.h"

namespace tq70::gateway {
namespace {

using json = nlohmann::json;

// 2026-12-13T22:41:07.250Z
constexpr std::int64_t kWhen = 1797201667250;

class PayloadTest : public ::testing::Test {
 protected:
  // A fixed POSIX TZ rule, a zone one hour east of UTC with summer time, makes the expected
  // offsets independent of the machine; tzset makes the C library reread TZ.
  void SetUp() override {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    // Unsetting TZ returns later tests to the system's zone.
    unsetenv("TZ");
    tzset();
  }
};

TEST_F(PayloadTest, AnAnsweredPollWithAFault) {
  // Raw values are tenths: 253 becomes 25.3, -15 becomes -1.5, 315 becomes 31.5, and 0x1234
  // becomes id 4660. The fault value in the second slot turns into null in temps and into channel
  // number 2 in faults.
  Reading r{kWhen, 3, module::TemperatureRow{253, Module1::FaultValue, 0, -15, 1000, 1, 2, 3}, 315, 0x1234};
  const std::string text = StateJson(r);
  EXPECT_EQ(text,
            R"({"time":"2026-12-13T23:41:07.250+01:00","station":3,"temps":[25.3,null,0.0,-1.5,100.0,0.1,0.2,0.3],)"
            R"("faults":[2],"module_temp":31.5,"id":4660,"answered":true})");
  const auto messages = MessagesOf("plant1/cab3", text);
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages->size(), 8u);  // the state and seven numbers: CH2 has none
  EXPECT_EQ((*messages)[0].topic, "plant1/cab3/3/state");
  EXPECT_EQ((*messages)[0].payload, text);
  EXPECT_EQ((*messages)[1].topic, "plant1/cab3/3/ch1");
  EXPECT_EQ((*messages)[1].payload, "25.3");
  // Index 2 is CH3 because CH2 got no message; index 4 is CH5, whose 1000 becomes "100.0".
  EXPECT_EQ((*messages)[2].topic, "plant1/cab3/3/ch3");
  EXPECT_EQ((*messages)[4].payload, "100.0");
  for (const Message& m : *messages) EXPECT_FALSE(m.retain);
}

TEST_F(PayloadTest, AnUnansweredPollIsSaidNotLeftOut) {
  // 250 ms plus 750 ms reaches a whole second, so the time rolls to :08.000.
  const std::string text = StateJson(Reading{kWhen + 750, 12, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(text, R"({"time":"2026-12-13T23:41:08.000+01:00","station":12,"temps":null,"faults":null,)"
                  R"("module_temp":null,"id":null,"answered":false})");
  const auto messages = MessagesOf("t", text);
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_EQ(TimeOf(text), "2026-12-13T23:41:08.000+01:00");
  EXPECT_FALSE(MessagesOf("t", "{\"station\":1,\"tem"));  // a damaged spool line
  // Text that parses but is not an object is refused like a torn line.
  EXPECT_FALSE(MessagesOf("t", "[1,2]"));
}

TEST_F(PayloadTest, TimeCarriesTheOffsetInForceThen) {
  EXPECT_EQ(IsoTime(1781377200005), "2026-06-13T21:00:00.005+02:00");  // summer time
  EXPECT_EQ(IsoTime(0), "1970-01-01T01:00:00.000+01:00");
}

TEST_F(PayloadTest, HomeAssistantSeesEightTemperatureSensorsPerStation) {
  const auto messages = DiscoveryMessages("plant1/cab3", {1, 7});
  // Two stations times eight channels gives 16 configs, station 1's first.
  ASSERT_EQ(messages.size(), 16u);
  // Indices 8 to 15 belong to station 7, so index 9 is its second channel.
  const Message& m = messages[9];  // station 7, CH2
  EXPECT_EQ(m.topic, "homeassistant/sensor/tq70_plant1_cab3_7/ch2/config");
  EXPECT_TRUE(m.retain);
  const json config = json::parse(m.payload);
  EXPECT_EQ(config["state_topic"], "plant1/cab3/7/state");
  EXPECT_EQ(config["unit_of_measurement"], "°C");
  EXPECT_EQ(config["device_class"], "temperature");
  EXPECT_EQ(config["availability_topic"], "plant1/cab3/status");
  EXPECT_EQ(config["payload_available"], "online");
  // CH2 reads the zero-based temps[1] of the station's state object.
  EXPECT_NE(config["value_template"].get<std::string>().find("temps[1]"), std::string::npos);
  EXPECT_EQ(config["unique_id"], "tq70_plant1_cab3_7_ch2");
}

TEST_F(PayloadTest, TopicPrefixes) {
  for (const char* good : {"tq70", "plant 1/cabinet-3", "a/b/c"}) EXPECT_FALSE(TopicPrefixFault(good)) << good;
  // Refused: an empty prefix, wildcards, a leading or trailing slash, an empty level between
  // slashes, and a byte that is not valid UTF-8.
  for (const char* bad : {"", "a/+", "#", "/a", "a/", "a//b", "\xff"}) EXPECT_TRUE(TopicPrefixFault(bad)) << bad;
}

}  // namespace
}  // namespace tq70::gateway
