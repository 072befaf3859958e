#pragma once
// The topics and payloads the gateway publishes (docs/mqtt.md):
//   PREFIX/STATION/state  one JSON object per module per poll:
//     {"time":"2026-12-13T23:41:07.250+01:00","station":3,"temps":[25.3,null,...],
//      "faults":[2],"module_temp":31.5,"id":4660,"answered":true}
//     a poll the module did not answer: "answered":false and every other value null;
//   PREFIX/STATION/chN    the channel's degrees as a bare number ("25.3"); nothing for a
//                         sensor fault or an unanswered poll (the state says why);
//   PREFIX/status         "online" / "offline", retained (also the last will);
//   homeassistant/sensor/...  retained discovery configs, when asked for.
// A spooled reading is its state text: what is published later is what was taken then.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/Reading.h"

namespace tq70::gateway {

struct Message {
  std::string topic;
  std::string payload;
  bool retain = false;
};

inline constexpr std::string_view kOnline = "online";
inline constexpr std::string_view kOffline = "offline";

// "2026-12-13T23:41:07.250+01:00": local time with milliseconds and the offset in force then.
std::string IsoTime(std::int64_t wallMs);

// The state payload of a reading (the spool's record too).
std::string StateJson(const Reading& reading);

// The "time" of a state text, or "?" when it has none.
std::string TimeOf(const std::string& stateJson);

std::string StatusTopic(std::string_view prefix);
std::string StateTopic(std::string_view prefix, int station);
std::string ChannelTopic(std::string_view prefix, int station, int channel);

// The messages of one spooled state text: the state, then a number per channel that has
// one. Nothing when the text is no state of ours (a damaged spool line).
std::optional<std::vector<Message>> MessagesOf(std::string_view prefix, const std::string& stateJson);

// Home Assistant's MQTT discovery: a retained config per channel of each station, a
// temperature sensor in °C read from the state topic, available while the status is online.
std::vector<Message> DiscoveryMessages(std::string_view prefix, const std::vector<std::uint8_t>& stations);

// Checks a topic prefix: no wildcards, no empty level, no leading or trailing '/'. The
// reason, or nothing when it is good.
std::optional<std::string> TopicPrefixFault(std::string_view prefix);

}  // namespace tq70::gateway
