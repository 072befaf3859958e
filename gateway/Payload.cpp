/*
 * Builds the gateway's MQTT messages from readings. StateJson turns a Reading into the state JSON
 * that is also the spool's record, and MessagesOf later parses that text back into the state
 * message plus one bare number per channel. IsoTime gives the time stamps, and the topic functions
 * build every topic from the prefix. DiscoveryMessages builds retained Home Assistant configs that
 * read the state topic, and TopicPrefixFault checks a prefix before use. The JSON is nlohmann's
 * ordered_json, so keys keep the order they were added in.
 */
#include "gateway/Payload.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "module/Module.h"
#include "protocol/Codings.h"

namespace tq70::gateway {
namespace {

using json = nlohmann::ordered_json;

// JSON null wherever module::Degrees gives no value, so such a channel is null in temps.
json DegreesOrNull(std::int16_t tenths) {
  const auto degrees = module::Degrees(tenths, true);
  return degrees ? json(*degrees) : json();
}

// The prefix as a name Home Assistant takes in identifiers: letters, digits and '_'.
std::string Slug(std::string_view text) {
  std::string slug;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Each byte outside ASCII letters and digits becomes '_', so a multi-byte UTF-8 character
    // turns into several underscores; "plant1/tq70" gives "plant1_tq70".
    slug += plain ? c : '_';
  }
  return slug;
}

}  // namespace

std::string IsoTime(std::int64_t wallMs) {
  // Rounds down to the earlier second so the milliseconds stay 0 to 999: wallMs -1 gives seconds
  // -1 and ".999", and 1250 gives 1 and ".250".
  const std::int64_t seconds = wallMs >= 0 ? wallMs / 1000 : (wallMs - 999) / 1000;
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
  std::string text = module::TemperatureCsv::LocalTime(when);  // "2026-12-13T23:41:07+01:00"
  // 19 characters is "YYYY-MM-DDTHH:MM:SS". The milliseconds go in there, before the offset; a
  // text no longer than that is returned unchanged.
  constexpr std::size_t kSecondsEnd = 19;
  if (text.size() <= kSecondsEnd) return text;
  // ".%03d" needs at most five bytes, with the NUL, for 0 to 999.
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(wallMs - seconds * 1000));
  return text.insert(kSecondsEnd, millis);
}

std::string StateJson(const Reading& r) {
  json state{{"time", IsoTime(r.wallMs)}, {"station", r.station}};
  // A poll without an answer keeps the same keys, all null, so every state has one shape.
  if (!r.temps) {
    state["temps"] = nullptr;
    state["faults"] = nullptr;
    state["module_temp"] = nullptr;
    state["id"] = nullptr;
    state["answered"] = false;
    // The replace handler swaps invalid UTF-8 for a replacement character instead of throwing.
    return state.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  json temps = json::array();
  json faults = json::array();
  for (std::size_t i = 0; i < r.temps->size(); ++i) {
    temps.push_back(DegreesOrNull((*r.temps)[i]));
    // Faults are 1-based channel numbers: a fault value at index 1 gives [2].
    if ((*r.temps)[i] == Module1::FaultValue) faults.push_back(i + 1);
  }
  state["temps"] = temps;
  state["faults"] = faults;
  state["module_temp"] = r.moduleTemp ? DegreesOrNull(*r.moduleTemp) : json();
  state["id"] = r.id ? json(*r.id) : json();
  state["answered"] = true;
  return state.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string TimeOf(const std::string& stateJson) {
  // Parsing without exceptions yields a discarded value for bad text; that is not an object, so a
  // damaged line gives "?".
  const json state = json::parse(stateJson, nullptr, false);
  return state.is_object() && state.contains("time") && state["time"].is_string() ? state["time"].get<std::string>() : "?";
}

std::string StatusTopic(std::string_view prefix) { return std::string(prefix) + "/status"; }

std::string StateTopic(std::string_view prefix, int station) {
  return std::string(prefix) + "/" + std::to_string(station) + "/state";
}

std::string ChannelTopic(std::string_view prefix, int station, int channel) {
  return std::string(prefix) + "/" + std::to_string(station) + "/ch" + std::to_string(channel);
}

std::optional<std::vector<Message>> MessagesOf(std::string_view prefix, const std::string& stateJson) {
  const json state = json::parse(stateJson, nullptr, false);
  // A text without an unsigned station or without a temps key is no state of ours, and the caller
  // leaves the record out.
  if (!state.is_object() || !state.contains("station") || !state["station"].is_number_unsigned() ||
      !state.contains("temps"))
    return std::nullopt;
  const int station = state["station"].get<int>();
  // The state goes out as the spooled text itself, not dumped again, so what is published is byte
  // for byte what was taken.
  std::vector<Message> messages{{StateTopic(prefix, station), stateJson, false}};
  const json& temps = state["temps"];
  // An unanswered poll has null temps, so it gives only the state message.
  if (!temps.is_array()) return messages;
  for (std::size_t i = 0; i < temps.size(); ++i)
    if (temps[i].is_number()) messages.push_back({ChannelTopic(prefix, station, static_cast<int>(i + 1)), temps[i].dump(), false});
  return messages;
}

std::vector<Message> DiscoveryMessages(std::string_view prefix, const std::vector<std::uint8_t>& stations) {
  std::vector<Message> messages;
  const std::string slug = Slug(prefix);
  for (const std::uint8_t station : stations) {
    // With prefix "plant1/tq70" and station 3, the node is "tq70_plant1_tq70_3" and the first
    // topic is homeassistant/sensor/tq70_plant1_tq70_3/ch1/config.
    const std::string node = "tq70_" + slug + "_" + std::to_string(station);
    const json device{{"identifiers", json::array({node})},
                      {"name", "TQ70 " + std::string(prefix) + " station " + std::to_string(station)},
                      {"model", "TQ70"}};
    for (int ch = 1; ch <= module::kChannels; ++ch) {
      const std::string index = std::to_string(ch - 1);
      const json config{
          {"name", "CH" + std::to_string(ch)},
          {"unique_id", node + "_ch" + std::to_string(ch)},
          {"object_id", node + "_ch" + std::to_string(ch)},
          {"state_topic", StateTopic(prefix, station)},
          {"value_template", "{{ value_json.temps[" + index + "] if value_json.temps else None }}"},
          {"unit_of_measurement", "°C"},
          {"device_class", "temperature"},
          {"state_class", "measurement"},
          {"availability_topic", StatusTopic(prefix)},
          {"payload_available", kOnline},
          {"payload_not_available", kOffline},
          {"device", device}};
      // Configs are retained, so Home Assistant finds them when it subscribes later.
      messages.push_back({"homeassistant/sensor/" + node + "/ch" + std::to_string(ch) + "/config", config.dump(-1, ' ', false, json::error_handler_t::replace), true});
    }
  }
  return messages;
}

std::optional<std::string> TopicPrefixFault(std::string_view prefix) {
  // The empty case is checked first, so front() and back() below read a non-empty prefix.
  if (prefix.empty()) return "give a topic prefix such as plant1/tq70";
  if (prefix.find_first_of("+#") != std::string_view::npos) return "a topic prefix holds no + or #";
  if (prefix.find('\0') != std::string_view::npos) return "a topic prefix holds no NUL character";
  if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string_view::npos)
    return "a topic prefix has no empty level (no leading, trailing or doubled /)";
  if (prefix.size() > 200) return "a topic prefix is at most 200 bytes";
  // Dumping throws on text that is not valid UTF-8 under the default strict handler; that is the
  // test here.
  try {
    (void)json(std::string(prefix)).dump();
  } catch (const json::exception&) {
    return "a topic prefix is UTF-8 text";
  }
  return std::nullopt;
}

}  // namespace tq70::gateway
