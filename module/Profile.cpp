/*
 * Reads and writes module profiles as JSON and applies a profile to a module. ParseProfile refuses
 * over-deep text before parsing, parses with nlohmann::json while a callback flags repeated keys,
 * and then walks the document with a Checker that collects every problem in the chosen language;
 * it returns a Profile only when there is none. WriteProfile builds the same layout from a
 * configuration that was read. PlanApply lists the writes that turn the current configuration into
 * the target and says whether a restart follows; Apply runs that plan through a ModuleClient,
 * verifying writes, restarting, switching the port and checking the result.
 */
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

// A profile nests three deep; the library's printing and freeing of values recurse, so a
// deeper file is refused before it is parsed.
constexpr int kDepthLimit = 16;
// Keys and values in messages are cut to this many bytes: a file may hold a megabyte.
constexpr std::size_t kShownLimit = 40;

// The text cut to `limit` bytes with "..." at a whole UTF-8 character.
std::string Clip(std::string text, std::size_t limit = kShownLimit) {
  if (text.size() <= limit) return text;
  // Cutting at limit - 3 leaves room for "...", so the result stays within limit bytes. Bytes of
  // the form 10xxxxxx continue a UTF-8 character, so the cut steps back to the start of one: with
  // limit 40 it starts at byte 37.
  std::size_t end = limit - 3;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
  return text.substr(0, end) + "...";
}

struct Place {
  // Line and column are 1-based; byte is the 1-based offset of the bracket that went too deep.
  std::size_t line = 1, column = 0, byte = 0;
};

// Where the text first nests arrays and objects deeper than `limit`, or nothing.
std::optional<Place> TooDeep(std::string_view text, int limit) {
  // Depth is counted only outside strings, so brackets inside string values, and quotes escaped
  // with a backslash, do not count.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  Place at;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Columns count bytes, not characters; a newline resets the column to 0, so the next line's
    // first character is column 1.
    ++at.column;
    if (c == '\n') {
      ++at.line;
      at.column = 0;
    }
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With limit 16 the seventeenth unclosed '[' or '{' is reported, at its own position.
      if (++depth > limit) {
        at.byte = i + 1;
        return at;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

// A JSON number as decimal text without an exponent, for the codings' number reader.
std::string NumberText(const json& value) {
  // Integers, signed or unsigned, keep their exact digits.
  if (value.is_number_integer()) return value.dump();
  std::array<char, 400> buffer{};  // room for any double in fixed notation
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.get<double>(), std::chars_format::fixed);
  return ec == std::errc{} ? std::string(buffer.data(), end) : std::string("?");
}

// The replace handler substitutes invalid UTF-8 instead of throwing, so any parsed value can be
// shown; the text is then clipped.
std::string Shown(const json& value) { return Clip(value.dump(-1, ' ', false, json::error_handler_t::replace)); }

// Collects problems instead of stopping at the first, so one pass reports everything wrong with a
// profile. Each value reader records its own fault and returns nothing when the value fails.
class Checker {
 public:
  explicit Checker(Language language) : zh_(language == Language::Chinese) {}

  std::vector<ProfileProblem> problems;

  // The English or the Chinese of a message.
  std::string L(const std::string& english, const std::string& chinese) const { return zh_ ? chinese : english; }

  void Fault(const std::string& where, const std::string& what) { problems.push_back({where, what}); }

  std::string TypeName(const json& value) const {
    // Any integer, signed or unsigned, is called a whole number; English uses the library's type
    // names for the other types, and Chinese has its own.
    if (value.is_number_integer()) return L("a whole number", "整数");
    if (!zh_) return value.type_name();
    switch (value.type()) {
      case json::value_t::string: return "字符串";
      case json::value_t::number_float: return "小数";
      case json::value_t::object: return "对象";
      case json::value_t::array: return "数组";
      case json::value_t::boolean: return "布尔值";
      default: return value.type_name();
    }
  }
  // ", not the string "1"" / ", 而不是字符串 "1""
  std::string Not(const json& value, bool withType = true) const {
    const std::string type = withType ? TypeName(value) : "";
    // An empty type drops the word in English, so Not(value, false) of the string "1" gives ", not
    // "1"".
    return L(", not " + (type.empty() ? "" : type + " ") + Shown(value), ", 而不是" + type + " " + Shown(value));
  }

  // Refuses keys outside `allowed`.
  void OnlyKeys(const json& object, const std::string& where, std::initializer_list<const char*> allowed) {
    // Each unknown key is faulted separately, at its parent path joined by a dot, e.g.
    // "module.bogus".
    for (const auto& [key, value] : object.items()) {
      bool known = false;
      for (const char* name : allowed) known = known || key == name;
      if (!known) {
        std::string list;
        for (const char* name : allowed) list += std::string(list.empty() ? "" : ", ") + name;
        Fault(Join(where, Clip(key)), L("unknown key (known here: " + list + ")", "未知的键 (此处可用: " + list + ")"));
      }
    }
  }

  static std::string Join(const std::string& where, const std::string& key) {
    return where.empty() ? key : where + "." + key;
  }

  std::optional<long long> Whole(const json& value, const std::string& where) {
    if (!value.is_number_integer()) {
      Fault(where, L("must be a whole number", "应为整数") + Not(value));
      return std::nullopt;
    }
    // Unsigned values are capped at 2^62 so they fit long long; such values still fail every later
    // range check, and the fault then shows the capped number.
    return value.is_number_unsigned() ? static_cast<long long>(std::min<std::uint64_t>(value.get<std::uint64_t>(), 1ULL << 62))
                                      : value.get<long long>();
  }

  std::optional<std::uint16_t> Station(const json& value, const std::string& where) {
    const auto n = Whole(value, where);
    if (!n) return std::nullopt;
    const SettingCode station = StationCode(*n);
    if (!station) {
      const std::string text = std::to_string(*n);
      Fault(where, L(text + " is not a station address from " + Module1::ModuleStationRange(" to "),
                     text + " 不是 " + Module1::ModuleStationRange("~") + " 之间的站地址"));
      return std::nullopt;
    }
    return station.code;
  }

  std::optional<std::uint16_t> Baud(const json& value, const std::string& where) {
    const auto n = Whole(value, where);
    if (!n) return std::nullopt;
    const std::string text = std::to_string(*n);
    const SettingCode baud = BaudCode(*n);
    // The two baud refusals get separate messages: not a module rate at all, or a module rate the
    // PC's port cannot run at.
    if (baud.fault == SettingFault::NotModuleRate) {
      Fault(where, L(text + " is not a rate of the module (" + RateList() + ")",
                     text + " 不是模块的波特率 (" + RateList() + ")"));
      return std::nullopt;
    }
    if (!baud) {
      Fault(where, L(text + " is a rate of the module that the PC's serial port cannot run at",
                     text + " 是模块的波特率，但 PC 的串口不支持"));
      return std::nullopt;
    }
    return baud.code;
  }

  std::optional<std::uint16_t> ParityCode(const json& value, const std::string& where) {
    // Only strings are tried, and the key match is case-sensitive, so "NONE" is refused; the fault
    // shows the value without its type.
    if (value.is_string())
      if (const SettingCode parity = ParseSetting(Setting::Parity, value.get<std::string>())) return parity.code;
    Fault(where, L("must be \"none\", \"odd\" or \"even\"", "应为 \"none\"、\"odd\" 或 \"even\"") + Not(value, false));
    return std::nullopt;
  }

  std::optional<std::uint16_t> StopCode(const json& value, const std::string& where) {
    // Stop bits are numbers in the file: NumberText turns 1, 1.5, 2 and 2.0 into text that
    // ParseSetting accepts, while the string "1" is refused.
    if (value.is_number())
      if (const SettingCode stop = ParseSetting(Setting::Stop, NumberText(value))) return stop.code;
    Fault(where, L("must be 1, 1.5 or 2", "应为 1、1.5 或 2") + Not(value, false));
    return std::nullopt;
  }

  // An array of exactly eight elements, each through `one`.
  template <typename T, typename F>
  std::optional<std::array<T, kChannels>> Eight(const json& value, const std::string& where, F one) {
    // A value that is not an array, or an array of another length, is one fault for the whole key;
    // the element count appears only for arrays.
    if (!value.is_array() || value.size() != kChannels) {
      const std::string count = std::to_string(value.size());
      Fault(where, value.is_array() ? L("must be an array of 8 values (CH1 to CH8), not one of " + count,
                                        "应为 8 个值的数组 (CH1~CH8), 而不是 " + count + " 个值的数组")
                                    : L("must be an array of 8 values (CH1 to CH8), not " + TypeName(value),
                                        "应为 8 个值的数组 (CH1~CH8), 而不是" + TypeName(value)));
      return std::nullopt;
    }
    std::array<T, kChannels> out{};
    bool good = true;
    for (std::size_t i = 0; i < kChannels; ++i) {
      // Every element is checked even after one fails, so each bad channel is reported at its own
      // index, e.g. "module.types[3]".
      const auto v = one(value[i], where + "[" + std::to_string(i) + "]");
      if (v) out[i] = *v;
      good = good && v.has_value();
    }
    // One bad element discards the whole array.
    return good ? std::optional(out) : std::nullopt;
  }

  std::optional<std::uint16_t> Type(const json& value, const std::string& where) {
    if (value.is_string())
      if (const SettingCode type = ParseSetting(Setting::Type, value.get<std::string>())) return type.code;
    const std::string letters = "\"K\", \"J\", \"R\", \"S\", \"T\", \"E\", \"B\", \"N\"";
    Fault(where, L("must be one of " + letters, "应为 " + letters + " 之一") + Not(value, false));
    return std::nullopt;
  }

  std::optional<std::int16_t> Offset(const json& value, const std::string& where) {
    if (!value.is_number()) {
      Fault(where, L("must be a number of degrees", "应为度数 (数字)") + Not(value));
      return std::nullopt;
    }
    Module1::NumberError error{};
    // Whatever the reason OffsetTenths gives, the fault is worded as out of range.
    const auto tenths = OffsetTenths(NumberText(value), &error);
    if (!tenths)
      Fault(where, L(Shown(value) + " is out of range (-3276.8 to 3276.7)", Shown(value) + " 超出范围 (-3276.8~3276.7)"));
    return tenths;
  }

  static std::string RateList() { return ModuleRateList(", ", false); }

 private:
  bool zh_;
};

// The registers' words of eight channels' values.
template <typename T>
std::array<std::uint16_t, kChannels> AsWords(const std::array<T, kChannels>& values) {
  std::array<std::uint16_t, kChannels> words{};
  // A signed offset becomes its two's complement word (-5 tenths gives 0xFFFB); type codes pass
  // unchanged.
  for (std::size_t i = 0; i < kChannels; ++i) words[i] = static_cast<std::uint16_t>(values[i]);
  return words;
}

PlannedWrite Planned(std::string from, std::string to, SettingWrite w) {
  // Joins the from and to texts shown to the operator with the write, its verifying read and the
  // values expected back.
  return {std::move(from), std::move(to), w.write, w.channel, std::move(w.values), w.read, std::move(w.expected)};
}

// Channel writes: one register when one channel differs, the block write for more.
template <typename T>
void PlanChannels(ApplyPlan& plan, Setting setting, const std::array<T, kChannels>& now,
                  const std::array<T, kChannels>& want, std::string (*text)(T)) {
  std::vector<int> differ;
  // Channels are counted 1..8 here because a single-register write addresses its channel by that
  // number; the arrays are indexed from 0.
  for (int ch = 1; ch <= kChannels; ++ch)
    if (now[static_cast<std::size_t>(ch - 1)] != want[static_cast<std::size_t>(ch - 1)]) differ.push_back(ch);
  if (differ.empty()) return;
  // Exactly one changed channel gives a single-register write; two or more give one block write of
  // all eight, so changes on CH3 and CH5 rewrite every channel, and the texts then list all eight
  // values separated by spaces.
  if (differ.size() == 1) {
    const int ch = differ.front();
    const auto i = static_cast<std::size_t>(ch - 1);
    plan.writes.push_back(Planned(text(now[i]), text(want[i]), WriteOf(setting, static_cast<std::uint16_t>(want[i]), ch)));
    return;
  }
  std::string from, to;
  for (std::size_t i = 0; i < kChannels; ++i) {
    from += (i == 0 ? "" : " ") + text(now[i]);
    to += (i == 0 ? "" : " ") + text(want[i]);
  }
  plan.writes.push_back(Planned(from, to, WriteOfAll(setting, AsWords(want))));
}

}  // namespace

ProfileParse ParseProfile(std::string_view text, Language language) {
  ProfileParse result;
  Checker check(language);
  // Repeated keys would silently keep the last; they are refused.
  std::vector<std::set<std::string>> seen;
  const json::parser_callback_t noteKeys = [&](int, json::parse_event_t event, json& parsed) {
    // Each open object pushes its own set, kept as a stack, so a key is faulted as repeated only
    // when it occurs twice in the same object, not when sibling or nested objects share it.
    if (event == json::parse_event_t::object_start) seen.emplace_back();
    if (event == json::parse_event_t::object_end && !seen.empty()) seen.pop_back();
    if (event == json::parse_event_t::key && !seen.empty() && !seen.back().insert(parsed.get<std::string>()).second)
      check.Fault(Clip(parsed.get<std::string>()), check.L("repeated key", "重复的键"));
    // Returning true keeps every value; the callback only observes.
    return true;
  };
  const auto placeText = [&](const Place& p) {
    const std::string line = std::to_string(p.line), column = std::to_string(p.column), byte = std::to_string(p.byte);
    return check.L("line " + line + ", column " + column + " (byte " + byte + ")",
                   "第 " + line + " 行, 第 " + column + " 列 (第 " + byte + " 字节)");
  };
  // Checked before parsing because the library recurses on nesting; such text gets this one
  // problem and nothing else.
  if (const auto deep = TooDeep(text, kDepthLimit)) {
    const std::string limit = std::to_string(kDepthLimit);
    result.problems.push_back({placeText(*deep), check.L("arrays and objects nested deeper than " + limit + " levels",
                                                         "数组和对象嵌套超过 " + limit + " 层")});
    return result;
  }
  json root;
  try {
    root = json::parse(text.begin(), text.end(), noteKeys);
  } catch (const json::parse_error& e) {
    // "[json.exception.parse_error.101] parse error at line 2, column 14: syntax error ..."
    std::string what = e.what();
    const std::string byte = std::to_string(e.byte);
    std::string where = check.L("byte " + byte, "第 " + byte + " 字节");
    if (const auto at = what.find(" at line "); at != std::string::npos) {
      const auto colon = what.find(": ", at);
      const std::string place = what.substr(at + 4, colon - at - 4);  // "line 2, column 14"
      const auto comma = place.find(", column ");
      where = check.L(place + " (byte " + byte + ")",
                      comma == std::string::npos
                          ? place
                          : "第 " + place.substr(5, comma - 5) + " 行, 第 " + place.substr(comma + 9) + " 列 (第 " +
                                byte + " 字节)");
      // What remains of the message starts after the colon, without the library's id and position.
      what = colon == std::string::npos ? what : what.substr(colon + 2);
    }
    result.problems.push_back({where, check.L("not valid JSON: ", "不是有效的 JSON: ") + Clip(what, 200)});
    return result;
  } catch (const json::exception& e) {
    // "[json.exception.out_of_range.406] number overflow parsing '1e400'": no position given.
    std::string what = e.what();
    // Other library errors, such as a number overflow, carry no position, so only the text after
    // the "[...] " id is kept and the place is the top level.
    if (const auto end = what.find("] "); end != std::string::npos) what = what.substr(end + 2);
    result.problems.push_back({check.L("(top)", "(顶层)"), check.L("not valid JSON: ", "不是有效的 JSON: ") + Clip(what, 80)});
    return result;
  } catch (const std::exception&) {
    result.problems.push_back({check.L("(top)", "(顶层)"), check.L("cannot be read", "无法读取")});
    return result;
  }
  // Problems from the callback, that is repeated keys, end the check here, before the document is
  // walked.
  if (!check.problems.empty()) {
    result.problems = check.problems;
    return result;
  }
  if (!root.is_object()) {
    result.problems.push_back({check.L("(top)", "(顶层)"), check.L("a profile is a JSON object, not ",
                                                                  "配置文件应为 JSON 对象, 而不是") +
                                                              check.TypeName(root)});
    return result;
  }
  check.OnlyKeys(root, "", {"format", "version", "module", "info"});
  // The format must equal kProfileFormat exactly; a missing key gets " (missing)" in place of the
  // found value.
  if (!root.contains("format") || root["format"] != kProfileFormat)
    check.Fault("format", check.L("must be", "应为") + " \"" + std::string(kProfileFormat) + "\"" +
                              (root.contains("format") ? check.Not(root["format"], false) : check.L(" (missing)", " (缺少)")));
  if (!root.contains("version")) {
    const std::string ours = std::to_string(kProfileVersion);
    check.Fault("version", check.L("missing (this program reads version " + ours + ")", "缺少 (本程序读取版本 " + ours + ")"));
  } else if (const auto v = check.Whole(root["version"], "version"); v && *v != kProfileVersion) {
    const std::string theirs = std::to_string(*v);
    const std::string ours = std::to_string(kProfileVersion);
    check.Fault("version", check.L("version " + theirs + " is not one this program reads (" + ours + ")",
                                   "本程序不能读取版本 " + theirs + " (只读版本 " + ours + ")"));
  }
  Profile profile;
  // Every key under module is optional: an absent one stays empty in the Profile, and TargetOf
  // then keeps the module's current value for it.
  if (!root.contains("module")) {
    check.Fault("module", check.L("missing", "缺少"));
  } else if (const json& m = root["module"]; !m.is_object()) {
    check.Fault("module", check.L("must be an object, not ", "应为对象, 而不是") + check.TypeName(m));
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
  // The info block is only validated and nothing in it enters the Profile; a null id or null
  // module_temp is allowed, as WriteProfile writes null for a faulty temperature.
  if (root.contains("info")) {
    const json& info = root["info"];
    if (!info.is_object()) {
      check.Fault("info", check.L("must be an object, not ", "应为对象, 而不是") + check.TypeName(info));
    } else {
      check.OnlyKeys(info, "info", {"id", "module_temp", "date", "tool"});
      if (info.contains("id") && !info["id"].is_null()) check.Whole(info["id"], "info.id");
      if (info.contains("module_temp") && !info["module_temp"].is_null() && !info["module_temp"].is_number())
        check.Fault("info.module_temp", check.L("must be a number or null, not ", "应为数字或 null, 而不是") +
                                            check.TypeName(info["module_temp"]));
      for (const char* key : {"date", "tool"})
        if (info.contains(key) && !info[key].is_string())
          check.Fault(std::string("info.") + key, check.L("must be a string, not ", "应为字符串, 而不是") +
                                                      check.TypeName(info[key]));
    }
  }
  result.problems = std::move(check.problems);
  // A profile is handed out only when there is no problem at all, including problems in info.
  if (result.problems.empty()) result.profile = profile;
  return result;
}

std::string WriteProfile(const ModuleConfig& config, const ModuleInfo& info, std::string_view date,
                         std::string_view tool) {
  // ordered_json keeps keys in insertion order, so files list format, version, module and info in
  // that order.
  ordered doc;
  doc["format"] = kProfileFormat;
  doc["version"] = kProfileVersion;
  ordered m;
  m["station"] = config.station;
  const int rate = Module1::ModuleBaudRate(config.baudCode);
  // Codes with no known rate, parity key or stop value are written as null.
  m["baud"] = rate != 0 ? ordered(rate) : ordered();
  m["parity"] = config.parityCode < std::size(kParityKeys) ? ordered(kParityKeys[config.parityCode]) : ordered();
  // Stop codes 0, 1 and 2 are written as the numbers 1, 1.5 and 2 that StopCode reads back.
  m["stop"] = config.stopCode == 0 ? ordered(1) : config.stopCode == 1 ? ordered(1.5) : config.stopCode == 2 ? ordered(2) : ordered();
  ordered types = ordered::array();
  ordered offsets = ordered::array();
  for (std::size_t i = 0; i < kChannels; ++i) {
    const auto letter = Module1::SensorTypeLetter(config.types[i]);
    types.push_back(letter ? ordered(std::string(1, *letter)) : ordered());
    // Offsets are converted without the fault marker, so Degrees always has a value here: -5
    // tenths becomes -0.5.
    offsets.push_back(*Degrees(config.offsets[i], false));
  }
  m["types"] = types;
  m["offsets"] = offsets;
  doc["module"] = m;
  ordered i;
  i["id"] = info.id;
  const auto moduleTemp = Degrees(info.moduleTemp, true);
  // The module temperature does use the fault marker, and a faulty reading is stored as null.
  i["module_temp"] = moduleTemp ? ordered(*moduleTemp) : ordered();
  i["date"] = date;
  i["tool"] = tool;
  doc["info"] = i;
  // Two-space indentation and a final newline.
  return doc.dump(2) + "\n";
}

ModuleConfig TargetOf(const ModuleConfig& current, const Profile& profile) {
  // Starting from the current configuration keeps whatever the profile leaves out.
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
  // Planned order: offsets, types, then station, baud, parity and stop, each only when it differs.
  PlanChannels<std::int16_t>(plan, Setting::Offset, now.offsets, want.offsets, &OffsetText);
  PlanChannels<std::uint16_t>(plan, Setting::Type, now.types, want.types, &TypeText);
  auto setting = [&](Setting which, std::uint16_t from, std::uint16_t to, std::string (*text)(std::uint16_t)) {
    if (from != to) plan.writes.push_back(Planned(text(from), text(to), WriteOf(which, to)));
  };
  const auto decimal = [](std::uint16_t n) { return std::to_string(n); };
  setting(Setting::Station, now.station, want.station, decimal);
  setting(Setting::Baud, now.baudCode, want.baudCode, &BaudText);
  setting(Setting::Parity, now.parityCode, want.parityCode, &ParityText);
  setting(Setting::Stop, now.stopCode, want.stopCode, &StopText);
  // Only the four line settings call for a restart; changing offsets or types alone plans none.
  plan.restart = now.station != want.station || now.baudCode != want.baudCode || now.parityCode != want.parityCode ||
                 now.stopCode != want.stopCode;
  // After the restart the port follows the module and the requests go to its new station:
  // a stored value that neither can follow stops the plan before its first write.
  if (plan.restart) {
    using Refused = PlanRefusal::Setting;
    // Checked in this order, and only the first failure is kept. A baud code without a rate gives
    // rate 0, which BaudCode refuses, so it counts as a baud refusal; once station, baud and
    // parity pass, LineOf can only fail on the stop code.
    if (!StationCode(want.station)) {
      plan.refusal = PlanRefusal{Refused::Station, want.station};
    } else if (!BaudCode(Module1::ModuleBaudRate(want.baudCode))) {
      plan.refusal = PlanRefusal{Refused::Baud, want.baudCode};
    } else if (want.parityCode >= std::size(kParityKeys)) {
      plan.refusal = PlanRefusal{Refused::Parity, want.parityCode};
    } else if (!LineOf(want)) {
      plan.refusal = PlanRefusal{Refused::Stop, want.stopCode};
    }
  }
  return plan;
}

std::vector<ByteArray> PlanFrames(const ApplyPlan& plan, const ModuleClient& client) {
  std::vector<ByteArray> frames;
  for (const PlannedWrite& w : plan.writes) frames.push_back(client.Frame(w.write, w.channel, w.values));
  // The restart frame comes after the writes, the order in which Apply sends them.
  if (plan.restart) frames.push_back(client.Frame(Req::Restart));
  return frames;
}

std::string PlanRefusal::Describe(Language language) const {
  const bool zh = language == Language::Chinese;
  const std::string code = std::to_string(value);
  std::string what, key;
  switch (setting) {
    case Setting::Station:
      key = "station";
      what = zh ? "站地址将为 " + code + ", 不在 " + Module1::ModuleStationRange("~") + " 之内"
                : "station address would be " + code + ", not one from " + Module1::ModuleStationRange(" to ");
      break;
    case Setting::Baud: {
      key = "baud";
      const int rate = Module1::ModuleBaudRate(value);
      const std::string shown = rate != 0 ? std::to_string(rate) : (zh ? "代码 " : "code ") + code;
      what = zh ? "波特率将为 " + shown + ", PC 的串口不支持"
                : "baud rate would be " + shown + ", which the PC's serial port cannot run at";
      break;
    }
    case Setting::Parity:
      key = "parity";
      what = zh ? "校验将为代码 " + code + ", 不是 none、odd 或 even" : "parity would be code " + code + ", not none, odd or even";
      break;
    case Setting::Stop:
      key = "stop";
      what = zh ? "停止位将为代码 " + code + ", 不是 1、1.5 或 2" : "stop bits would be code " + code + ", not 1, 1.5 or 2";
      break;
  }
  // Each refusal names the profile key that, if given, would avoid it.
  return zh ? "重启后模块的" + what + ": 请在配置文件中给出 \"" + key + "\""
            : "after the restart the module's " + what + ": give \"" + key + "\" in the profile";
}

std::string ApplyStep::Name(Language language) const {
  // Write steps are named by their register, the restart and the check by their subject.
  return subject.act == Subject::Act::Write ? RegisterName(subject.reg, subject.channel, language)
                                            : SubjectName(subject, language);
}

std::string ApplyStep::StateName(State state, Language language) {
  const bool zh = language == Language::Chinese;
  switch (state) {
    case State::Done: return zh ? "已完成" : "done";
    case State::Failed: return zh ? "失败" : "failed";
    case State::NotSent: return zh ? "未发送" : "not sent";
    case State::Unknown: return MayHaveBeenWritten(language);
  }
  return {};
}

namespace {

using State = ApplyStep::State;

// One write and its read-back. A write without an answer may still have been carried out
// (its answer lost, or the module died just after taking it): the register is read before
// the step is called failed, and when that read goes unanswered too the step is unknown.
State WriteStep(ModuleClient& client, const PlannedWrite& w, std::optional<ModuleError>& failure) {
  const Subject subject{Subject::Act::Write, w.write, w.channel};
  bool unanswered = false;
  try {
    client.Transact(client.Frame(w.write, w.channel, w.values), subject);
  } catch (const ModuleError& e) {
    failure = e;
    // Only an unanswered write is followed up; a refusal or a port failure fails the step at once.
    if (e.kind() != ModuleError::Kind::NoReply) return State::Failed;
    unanswered = true;
  }
  try {
    // A matching read-back shows the write took effect even if its answer was lost, so any earlier
    // failure is dropped.
    if (client.ReadWords(w.read, w.channel) == w.expected) {
      failure.reset();
      return State::Done;
    }
    // After an unanswered write the NoReply stays the reported reason, not the mismatch.
    if (!unanswered) failure = ModuleError(ModuleError::Kind::Mismatch, subject);
    return State::Failed;
  } catch (const ModuleError& e) {
    if (!unanswered) failure = e;
    // A NoReply read makes the step Unknown even when the write itself was answered; any other
    // read error fails it.
    return e.kind() == ModuleError::Kind::NoReply ? State::Unknown : State::Failed;
  }
}

}  // namespace

ApplyReport Apply(ModuleClient& client, const ApplyPlan& plan, const std::function<bool()>& stopRequested) {
  ApplyReport report;
  for (const PlannedWrite& w : plan.writes)
    report.steps.push_back({{Subject::Act::Write, w.write, w.channel}, State::NotSent});
  if (plan.restart) {
    report.steps.push_back({{Subject::Act::Restart, Req::Restart, 0}, State::NotSent});
    report.steps.push_back({{Subject::Act::Check, Req::Probe, 0}, State::NotSent});
  }
  const std::optional<LineSettings> line = LineOf(plan.target);
  // A refused plan, or a restart whose target line this PC cannot set, sends nothing.
  if (plan.refusal || (plan.restart && !line)) {
    report.refused = true;
    return report;
  }
  // An empty stopRequested never stops.
  const auto stop = [&] { return stopRequested && stopRequested(); };
  std::size_t at = 0;
  try {
    for (; at < plan.writes.size(); ++at) {
      // Stopping is checked before each write and before the restart, never in the middle of one.
      if (stop()) {
        report.interrupted = true;
        return report;
      }
      report.steps[at].state = WriteStep(client, plan.writes[at], report.failure);
      // The first step that is not Done ends the run, and later steps stay NotSent.
      if (report.steps[at].state != State::Done) return report;
    }
    if (!plan.restart) return report;
    if (stop()) {
      report.interrupted = true;
      return report;
    }
    // A restart without an answer may have happened: the check at the new settings tells.
    bool restartAnswered = true;
    try {
      client.Restart();
    } catch (const ModuleError& e) {
      // Only NoReply is absorbed; any other restart error is rethrown to the catch below, which
      // fails the restart step.
      if (e.kind() != ModuleError::Kind::NoReply) throw;
      report.failure = e;
      restartAnswered = false;
    }
    report.steps[at].state = restartAnswered ? State::Done : State::Unknown;
    ++at;
    // The port switches to the target line before the check, whether or not the restart was
    // answered.
    if (!client.link().SetLine(*line))
      throw ModuleError(ModuleError::Kind::PortFailed, {Subject::Act::NewSettings, Req::Probe, 0});
    // A client that addresses station 0 keeps doing so; any other client follows the station the
    // target sets.
    if (client.Station() != Module1::kBroadcastStation) client.SetStation(static_cast<std::uint8_t>(plan.target.station));
    // ModuleConfig's defaulted equality compares every field, so the check needs the whole
    // configuration read at the new line to match the target.
    if (client.ReadConfig() != plan.target) throw ModuleError(ModuleError::Kind::Mismatch, report.steps[at].subject);
    report.steps[at].state = State::Done;
    // A passing check also confirms the restart, so an Unknown restart becomes Done and its
    // NoReply is cleared.
    report.steps[at - 1].state = State::Done;
    report.failure.reset();
  } catch (const ModuleError& e) {
    report.steps[at].state = State::Failed;
    // An earlier failure, such as an unanswered restart, stays the reported reason when the check
    // then fails.
    if (!report.failure) report.failure = e;
  } catch (const std::exception&) {
    // Nothing else is expected here; the report must still reach the operator.
    report.steps[at].state = State::Failed;
    // Any other exception is reported as a port failure of the step reached, so the caller still
    // gets a complete report.
    if (!report.failure) report.failure = ModuleError(ModuleError::Kind::PortFailed, report.steps[at].subject);
  }
  return report;
}

}  // namespace tq70::module
