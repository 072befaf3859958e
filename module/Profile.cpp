#include "module/Profile.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <set>

#include "protocol/Module1.h"
#include "protocol/ReplyFrame.h"

namespace tq70::module {
namespace {

using Module1::Req;
using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

constexpr std::uint16_t kMinStation = 1;
constexpr std::uint16_t kMaxStation = 247;
constexpr const char* kParityKeys[] = {"none", "odd", "even"};

// A JSON number as decimal text without an exponent, for the codings' number reader.
std::string NumberText(const json& value) {
  if (value.is_number_integer()) return value.dump();
  std::array<char, 400> buffer{};  // room for any double in fixed notation
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.get<double>(), std::chars_format::fixed);
  return ec == std::errc{} ? std::string(buffer.data(), end) : std::string("?");
}

std::string Shown(const json& value) {
  std::string text = value.dump();
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

std::string TypeName(const json& value) {
  if (value.is_number_integer()) return "a whole number";
  return value.type_name();
}

class Checker {
 public:
  std::vector<ProfileProblem> problems;

  void Fault(const std::string& where, const std::string& what) { problems.push_back({where, what}); }

  // Refuses keys outside `allowed`.
  void OnlyKeys(const json& object, const std::string& where, std::initializer_list<const char*> allowed) {
    for (const auto& [key, value] : object.items()) {
      bool known = false;
      for (const char* name : allowed) known = known || key == name;
      if (!known) {
        std::string list;
        for (const char* name : allowed) list += std::string(list.empty() ? "" : ", ") + name;
        Fault(Join(where, key), "unknown key (known here: " + list + ")");
      }
    }
  }

  static std::string Join(const std::string& where, const std::string& key) {
    return where.empty() ? key : where + "." + key;
  }

  std::optional<long long> Whole(const json& value, const std::string& where) {
    if (!value.is_number_integer()) {
      Fault(where, "must be a whole number, not " + TypeName(value) + " " + Shown(value));
      return std::nullopt;
    }
    return value.is_number_unsigned() ? static_cast<long long>(std::min<std::uint64_t>(value.get<std::uint64_t>(), 1ULL << 62))
                                      : value.get<long long>();
  }

  std::optional<std::uint16_t> Station(const json& value, const std::string& where) {
    const auto n = Whole(value, where);
    if (!n) return std::nullopt;
    if (*n < kMinStation || *n > kMaxStation) {
      Fault(where, std::to_string(*n) + " is not a station address from 1 to 247");
      return std::nullopt;
    }
    return static_cast<std::uint16_t>(*n);
  }

  std::optional<std::uint16_t> Baud(const json& value, const std::string& where) {
    const auto n = Whole(value, where);
    if (!n) return std::nullopt;
    const auto code = *n > 0 && *n < 1'000'000'000 ? Module1::ModuleBaudCode(static_cast<int>(*n)) : std::nullopt;
    if (!code) {
      Fault(where, std::to_string(*n) + " is not a rate of the module (" + RateList() + ")");
      return std::nullopt;
    }
    if (!LineOf(ModuleConfig{1, static_cast<std::uint16_t>(*code), 0, 0, {}, {}})) {
      Fault(where, std::to_string(*n) + " is a rate of the module that the PC's serial port cannot run at");
      return std::nullopt;
    }
    return static_cast<std::uint16_t>(*code);
  }

  std::optional<std::uint16_t> ParityCode(const json& value, const std::string& where) {
    if (value.is_string()) {
      const auto text = value.get<std::string>();
      for (std::uint16_t code = 0; code < std::size(kParityKeys); ++code)
        if (text == kParityKeys[code]) return code;
    }
    Fault(where, "must be \"none\", \"odd\" or \"even\", not " + Shown(value));
    return std::nullopt;
  }

  std::optional<std::uint16_t> StopCode(const json& value, const std::string& where) {
    if (value.is_number()) {
      const double v = value.get<double>();
      if (v == 1.0) return 0;
      if (v == 1.5) return 1;
      if (v == 2.0) return 2;
    }
    Fault(where, "must be 1, 1.5 or 2, not " + Shown(value));
    return std::nullopt;
  }

  // An array of exactly eight elements, each through `one`.
  template <typename T, typename F>
  std::optional<std::array<T, kChannels>> Eight(const json& value, const std::string& where, F one) {
    if (!value.is_array() || value.size() != kChannels) {
      Fault(where, "must be an array of 8 values (CH1 to CH8), not " +
                       (value.is_array() ? "one of " + std::to_string(value.size()) : TypeName(value)));
      return std::nullopt;
    }
    std::array<T, kChannels> out{};
    bool good = true;
    for (std::size_t i = 0; i < kChannels; ++i) {
      const auto v = one(value[i], where + "[" + std::to_string(i) + "]");
      if (v) out[i] = *v;
      good = good && v.has_value();
    }
    return good ? std::optional(out) : std::nullopt;
  }

  std::optional<std::uint16_t> Type(const json& value, const std::string& where) {
    if (value.is_string()) {
      const auto text = value.get<std::string>();
      if (text.size() == 1)
        if (const auto code = Module1::SensorTypeCode(text[0])) return static_cast<std::uint16_t>(*code);
    }
    Fault(where, "must be one of \"K\", \"J\", \"R\", \"S\", \"T\", \"E\", \"B\", \"N\", not " + Shown(value));
    return std::nullopt;
  }

  std::optional<std::int16_t> Offset(const json& value, const std::string& where) {
    if (!value.is_number()) {
      Fault(where, "must be a number of degrees, not " + TypeName(value) + " " + Shown(value));
      return std::nullopt;
    }
    Module1::NumberError error{};
    const auto tenths = OffsetTenths(NumberText(value), &error);
    if (!tenths) Fault(where, Shown(value) + " is out of range (-3276.8 to 3276.7)");
    return tenths;
  }

  static std::string RateList() {
    std::string list;
    for (const int rate : Module1::kModuleBaudRates)
      if (rate != 0) list += (list.empty() ? "" : ", ") + std::to_string(rate);
    return list;
  }
};

// The value text of a write row that carries the eight values of a block.
std::string BlockValues(const std::array<std::string, kChannels>& pieces, std::string_view joint) {
  std::string text;
  for (std::size_t i = 0; i < pieces.size(); ++i) text += (i == 0 ? "" : std::string(joint)) + pieces[i];
  return text;
}

std::string OffsetValue(std::int16_t tenths) {
  const auto bits = static_cast<std::uint16_t>(tenths);
  return Module1::TwoDigit(bits >> 8) + " " + Module1::TwoDigit(bits & 0xFFU);
}

template <typename T>
std::vector<std::uint16_t> AsWords(const std::array<T, kChannels>& values) {
  std::vector<std::uint16_t> words;
  for (const T v : values) words.push_back(static_cast<std::uint16_t>(v));
  return words;
}

// Channel writes: one register when one channel differs, the block write for more.
template <typename T>
void PlanChannels(ApplyPlan& plan, const std::array<T, kChannels>& now, const std::array<T, kChannels>& want,
                  Req single, Req singleRead, Req block, Req blockRead, std::string_view joint,
                  std::string (*value)(T), std::string (*text)(T), const char* name) {
  std::vector<int> differ;
  for (int ch = 1; ch <= kChannels; ++ch)
    if (now[static_cast<std::size_t>(ch - 1)] != want[static_cast<std::size_t>(ch - 1)]) differ.push_back(ch);
  if (differ.empty()) return;
  if (differ.size() == 1) {
    const int ch = differ.front();
    const auto i = static_cast<std::size_t>(ch - 1);
    plan.writes.push_back({"the " + std::string(name) + " CH" + std::to_string(ch), text(now[i]), text(want[i]), single,
                           ch, value(want[i]), singleRead, {static_cast<std::uint16_t>(want[i])}});
    return;
  }
  std::array<std::string, kChannels> pieces;
  std::string from, to;
  for (std::size_t i = 0; i < kChannels; ++i) {
    pieces[i] = value(want[i]);
    from += (i == 0 ? "" : " ") + text(now[i]);
    to += (i == 0 ? "" : " ") + text(want[i]);
  }
  plan.writes.push_back({"the " + std::string(name) + "s CH1-CH8", from, to, block, 0, BlockValues(pieces, joint), blockRead,
                         AsWords(want)});
}

std::string CodeValue(std::uint16_t code) { return Module1::CodeText(code); }

}  // namespace

std::string TypeText(std::uint16_t code) {
  const auto letter = Module1::SensorTypeLetter(code);
  return letter ? std::string(1, *letter) : "?" + std::to_string(code);
}

std::string BaudText(std::uint16_t code) {
  const int rate = Module1::ModuleBaudRate(code);
  return rate != 0 ? std::to_string(rate) : "不支持";
}

std::string ParityText(std::uint16_t code) {
  return code < std::size(Module1::kModuleParityNames) ? Module1::kModuleParityNames[code] : "?" + std::to_string(code);
}

std::string StopText(std::uint16_t code) {
  return code < std::size(Module1::kModuleStopBitNames) ? Module1::kModuleStopBitNames[code] : "?" + std::to_string(code);
}

std::string OffsetText(std::int16_t tenths) { return Module1::TenthsText(static_cast<float>(tenths)); }

std::optional<std::int16_t> OffsetTenths(std::string_view degreesText, Module1::NumberError* error) {
  const auto encoded = Module1::EncodeOffset(degreesText);
  if (error != nullptr) *error = encoded.error;
  if (!encoded) return std::nullopt;
  const ByteArray bytes = Module1::GetByteArrForHexString(encoded.value, " ");
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]));
}

ProfileParse ParseProfile(std::string_view text) {
  ProfileParse result;
  Checker check;
  // Repeated keys would silently keep the last; they are refused.
  std::vector<std::set<std::string>> seen;
  const json::parser_callback_t noteKeys = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) seen.emplace_back();
    if (event == json::parse_event_t::object_end && !seen.empty()) seen.pop_back();
    if (event == json::parse_event_t::key && !seen.empty() && !seen.back().insert(parsed.get<std::string>()).second)
      check.Fault(parsed.get<std::string>(), "repeated key");
    return true;
  };
  json root;
  try {
    root = json::parse(text.begin(), text.end(), noteKeys);
  } catch (const json::parse_error& e) {
    // "[json.exception.parse_error.101] parse error at line 2, column 14: syntax error ..."
    std::string what = e.what();
    std::string where = "byte " + std::to_string(e.byte);
    if (const auto at = what.find(" at line "); at != std::string::npos) {
      const auto colon = what.find(": ", at);
      where = what.substr(at + 4, colon - at - 4) + " (byte " + std::to_string(e.byte) + ")";
      what = colon == std::string::npos ? what : what.substr(colon + 2);
    }
    result.problems.push_back({where, "not valid JSON: " + what});
    return result;
  }
  if (!check.problems.empty()) {
    result.problems = check.problems;
    return result;
  }
  if (!root.is_object()) {
    result.problems.push_back({"(top)", "a profile is a JSON object, not " + TypeName(root)});
    return result;
  }
  check.OnlyKeys(root, "", {"format", "version", "module", "info"});
  if (!root.contains("format") || root["format"] != kProfileFormat)
    check.Fault("format", "must be \"" + std::string(kProfileFormat) + "\"" +
                              (root.contains("format") ? ", not " + Shown(root["format"]) : " (missing)"));
  if (!root.contains("version")) {
    check.Fault("version", "missing (this program reads version " + std::to_string(kProfileVersion) + ")");
  } else if (const auto v = check.Whole(root["version"], "version"); v && *v != kProfileVersion) {
    check.Fault("version", "version " + std::to_string(*v) + " is not one this program reads (" +
                               std::to_string(kProfileVersion) + ")");
  }
  Profile profile;
  if (!root.contains("module")) {
    check.Fault("module", "missing");
  } else if (const json& m = root["module"]; !m.is_object()) {
    check.Fault("module", "must be an object, not " + TypeName(m));
  } else {
    check.OnlyKeys(m, "module", {"station", "baud", "parity", "stop", "types", "offsets"});
    if (m.contains("station")) profile.station = check.Station(m["station"], "module.station");
    if (m.contains("baud")) profile.baudCode = check.Baud(m["baud"], "module.baud");
    if (m.contains("parity")) profile.parityCode = check.ParityCode(m["parity"], "module.parity");
    if (m.contains("stop")) profile.stopCode = check.StopCode(m["stop"], "module.stop");
    if (m.contains("types"))
      profile.types = check.Eight<std::uint16_t>(m["types"], "module.types",
                                                 [&](const json& v, const std::string& w) { return check.Type(v, w); });
    if (m.contains("offsets"))
      profile.offsets = check.Eight<std::int16_t>(m["offsets"], "module.offsets",
                                                  [&](const json& v, const std::string& w) { return check.Offset(v, w); });
  }
  if (root.contains("info")) {
    const json& info = root["info"];
    if (!info.is_object()) {
      check.Fault("info", "must be an object, not " + TypeName(info));
    } else {
      check.OnlyKeys(info, "info", {"id", "module_temp", "date", "tool"});
      if (info.contains("id") && !info["id"].is_null()) check.Whole(info["id"], "info.id");
      if (info.contains("module_temp") && !info["module_temp"].is_null() && !info["module_temp"].is_number())
        check.Fault("info.module_temp", "must be a number or null, not " + TypeName(info["module_temp"]));
      for (const char* key : {"date", "tool"})
        if (info.contains(key) && !info[key].is_string())
          check.Fault(std::string("info.") + key, "must be a string, not " + TypeName(info[key]));
    }
  }
  result.problems = std::move(check.problems);
  if (result.problems.empty()) result.profile = profile;
  return result;
}

std::string WriteProfile(const ModuleConfig& config, const ModuleInfo& info, std::string_view date,
                         std::string_view tool) {
  ordered doc;
  doc["format"] = kProfileFormat;
  doc["version"] = kProfileVersion;
  ordered m;
  m["station"] = config.station;
  const int rate = Module1::ModuleBaudRate(config.baudCode);
  m["baud"] = rate != 0 ? ordered(rate) : ordered();
  m["parity"] = config.parityCode < std::size(kParityKeys) ? ordered(kParityKeys[config.parityCode]) : ordered();
  m["stop"] = config.stopCode == 0 ? ordered(1) : config.stopCode == 1 ? ordered(1.5) : config.stopCode == 2 ? ordered(2) : ordered();
  ordered types = ordered::array();
  ordered offsets = ordered::array();
  for (std::size_t i = 0; i < kChannels; ++i) {
    const auto letter = Module1::SensorTypeLetter(config.types[i]);
    types.push_back(letter ? ordered(std::string(1, *letter)) : ordered());
    offsets.push_back(*Degrees(config.offsets[i], false));
  }
  m["types"] = types;
  m["offsets"] = offsets;
  doc["module"] = m;
  ordered i;
  i["id"] = info.id;
  const auto moduleTemp = Degrees(info.moduleTemp, true);
  i["module_temp"] = moduleTemp ? ordered(*moduleTemp) : ordered();
  i["date"] = date;
  i["tool"] = tool;
  doc["info"] = i;
  return doc.dump(2) + "\n";
}

ModuleConfig TargetOf(const ModuleConfig& current, const Profile& profile) {
  ModuleConfig t = current;
  if (profile.station) t.station = *profile.station;
  if (profile.baudCode) t.baudCode = *profile.baudCode;
  if (profile.parityCode) t.parityCode = *profile.parityCode;
  if (profile.stopCode) t.stopCode = *profile.stopCode;
  if (profile.types) t.types = *profile.types;
  if (profile.offsets) t.offsets = *profile.offsets;
  return t;
}

ApplyPlan PlanApply(const ModuleConfig& current, const Profile& profile) {
  ApplyPlan plan;
  plan.current = current;
  plan.target = TargetOf(current, profile);
  const ModuleConfig& now = current;
  const ModuleConfig& want = plan.target;
  PlanChannels<std::int16_t>(plan, now.offsets, want.offsets, Req::OffsetWrite, Req::OffsetRead, Req::AllOffsetsWrite,
                             Req::AllOffsetsRead, " ", &OffsetValue, &OffsetText, "offset");
  PlanChannels<std::uint16_t>(plan, now.types, want.types, Req::TypeWrite, Req::TypeRead, Req::AllTypesWrite,
                              Req::AllTypesRead, " 00 ", &CodeValue, &TypeText, "type");
  if (now.station != want.station) {
    const auto value = Module1::EncodeStationAddress(std::to_string(want.station));
    plan.writes.push_back({"the station address", std::to_string(now.station), std::to_string(want.station),
                           Req::StationWrite, 0, value.value, Req::StationRead, {want.station}});
  }
  auto code = [&](std::uint16_t from, std::uint16_t to, const char* what, std::string (*text)(std::uint16_t), Req write,
                  Req read) {
    if (from != to) plan.writes.push_back({what, text(from), text(to), write, 0, CodeValue(to), read, {to}});
  };
  code(now.baudCode, want.baudCode, "the baud rate", &BaudText, Req::BaudWrite, Req::BaudRead);
  code(now.parityCode, want.parityCode, "the parity", &ParityText, Req::ParityWrite, Req::ParityRead);
  code(now.stopCode, want.stopCode, "the stop bits", &StopText, Req::StopWrite, Req::StopRead);
  plan.restart = now.station != want.station || now.baudCode != want.baudCode || now.parityCode != want.parityCode ||
                 now.stopCode != want.stopCode;
  return plan;
}

std::vector<ByteArray> PlanFrames(const ApplyPlan& plan, const ModuleClient& client) {
  std::vector<ByteArray> frames;
  for (const PlannedWrite& w : plan.writes) frames.push_back(client.Frame(w.write, w.channel, w.values));
  if (plan.restart) frames.push_back(client.Frame(Req::Restart));
  return frames;
}

ApplyReport Apply(ModuleClient& client, const ApplyPlan& plan) {
  ApplyReport report;
  for (const PlannedWrite& w : plan.writes) report.steps.push_back({w.what, ApplyStep::State::NotSent});
  if (plan.restart) {
    report.steps.push_back({"the restart", ApplyStep::State::NotSent});
    report.steps.push_back({"the check at the new settings", ApplyStep::State::NotSent});
  }
  std::size_t at = 0;
  try {
    for (; at < plan.writes.size(); ++at) {
      const PlannedWrite& w = plan.writes[at];
      client.WriteAndVerify(w.write, w.channel, w.values, w.read, w.expected, w.what);
      report.steps[at].state = ApplyStep::State::Done;
    }
    if (plan.restart) {
      const auto line = LineOf(plan.target);
      if (!line) throw std::logic_error("a plan with line settings the port cannot run at");
      client.Restart();
      report.steps[at++].state = ApplyStep::State::Done;
      if (!client.link().SetLine(*line))
        throw ModuleError(ModuleError::Kind::PortFailed, "the port refused the new settings");
      if (client.Station() != Module1::kBroadcastStation) client.SetStation(static_cast<std::uint8_t>(plan.target.station));
      if (client.ReadConfig() != plan.target)
        throw ModuleError(ModuleError::Kind::Mismatch, "after the restart the module holds other settings than the profile");
      report.steps[at].state = ApplyStep::State::Done;
    }
  } catch (const ModuleError& e) {
    report.steps[at].state = ApplyStep::State::Failed;
    report.failure = e;
  }
  return report;
}

}  // namespace tq70::module
