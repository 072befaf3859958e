// The profile file: its JSON text read and checked (every problem with its place, in
// the language asked for) and written from a module's configuration.
#include "module/Profile.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <set>

#include "module/SettingJson.h"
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
  // Text that already fits is returned unchanged, so only a text longer than `limit` bytes gets
  // the "..." mark.
  if (text.size() <= limit) return text;
  // Three bytes are kept back for "...". With the default limit of 40 the cut starts at byte 37,
  // and it steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so no character
  // is split. The result is at most `limit` bytes.
  std::size_t end = limit - 3;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
  return text.substr(0, end) + "...";
}

// `line` starts at 1, and `column` counts bytes within the line. `byte` is a 1-based offset into
// the text and is only filled in where depth is exceeded.
struct Place {
  std::size_t line = 1, column = 0, byte = 0;
};

// Where the text first nests arrays and objects deeper than `limit`, or nothing.
std::optional<Place> TooDeep(std::string_view text, int limit) {
  // The scan follows string literals so that brackets inside quoted keys or values never count
  // towards depth. Mismatched brackets are not judged here; the parser reports them afterwards.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  Place at;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The column is advanced before the newline test, so a newline resets it to 0 and the next
    // character is column 1.
    ++at.column;
    if (c == '\n') {
      ++at.line;
      at.column = 0;
    }
    if (inString) {
      // A backslash marks the next character as escaped, so `\"` does not end the string and `\\"`
      // does.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Depth is counted when a bracket opens. With a limit of 16, the 17th nested `[` or `{` is
      // reported, at its own 1-based byte.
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
  // Integers, signed or unsigned, are dumped as their digits; only floats need the fixed-notation
  // conversion below.
  if (value.is_number_integer()) return value.dump();
  // Fixed notation of the largest double is about 309 integer digits plus sign and fraction, which
  // is under 400 characters.
  std::array<char, 400> buffer{};  // room for any double in fixed notation
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.get<double>(), std::chars_format::fixed);
  // If the conversion fails, "?" is returned, which is not decimal text, so the setting reader
  // sees a value it cannot parse.
  return ec == std::errc{} ? std::string(buffer.data(), end) : std::string("?");
}

// Compact dump with invalid UTF-8 replaced, so a bad string in the file cannot make the dump throw
// while a message is built; the result is clipped to 40 bytes.
std::string Shown(const json& value) { return Clip(value.dump(-1, ' ', false, json::error_handler_t::replace)); }

// Collects every problem instead of stopping at the first. Each problem is a dotted path such as
// "module.types[3]" plus a message in the chosen language. Each reader returns nullopt after
// recording its fault.
class Checker {
 public:
  explicit Checker(Language language) : zh_(language == Language::Chinese) {}

  std::vector<ProfileProblem> problems;

  // The English or the Chinese of a message.
  std::string L(const std::string& english, const std::string& chinese) const { return zh_ ? chinese : english; }

  // Problems are kept in the order they are found; there is no de-duplication.
  void Fault(const std::string& where, const std::string& what) { problems.push_back({where, what}); }

  std::string TypeName(const json& value) const {
    // Both signed and unsigned integers are named "a whole number" before the library name is
    // used. Otherwise the English text is the library's own type name, for example "number" for a
    // float.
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
    // With `withType` false only the value is shown, for example `, not "1"`. The Chinese text
    // keeps the separating space even when the type is empty.
    return L(", not " + (type.empty() ? "" : type + " ") + Shown(value), ", 而不是" + type + " " + Shown(value));
  }

  // Refuses keys outside `allowed`.
  void OnlyKeys(const json& object, const std::string& where, std::initializer_list<const char*> allowed) {
    // Each unknown key becomes its own problem, carrying the full list of known keys joined with
    // ", ". The key is clipped because a file may hold very long keys.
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
    // At the top level `where` is empty, so the path is just the key, with no leading dot.
    return where.empty() ? key : where + "." + key;
  }

  std::optional<long long> Whole(const json& value, const std::string& where) {
    // A float such as 3.0 is refused, because the library parses it as a float, not an integer.
    if (!value.is_number_integer()) {
      Fault(where, L("must be a whole number", "应为整数") + Not(value));
      return std::nullopt;
    }
    // Unsigned values above 2^62 are capped at 2^62 before the cast, so a huge value such as
    // 18446744073709551615 stays a large positive number instead of wrapping negative.
    return value.is_number_unsigned() ? static_cast<long long>(std::min<std::uint64_t>(value.get<std::uint64_t>(), 1ULL << 62))
                                      : value.get<long long>();
  }

  std::optional<std::uint16_t> Station(const json& value, const std::string& where) {
    const auto n = Whole(value, where);
    if (!n) return std::nullopt;
    // `StationCode` yields a `SettingCode` that tests false when the number is not a valid station
    // address.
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
    // A number that is not one of the module's rates is reported first. Any other failure of
    // `BaudCode` is then reported as a module rate the PC's serial port cannot use.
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
    // Only strings reach `ParseSetting`. A non-string and an unrecognised string get the same
    // message.
    if (value.is_string())
      if (const SettingCode parity = ParseSetting(Setting::Parity, value.get<std::string>())) return parity.code;
    Fault(where, L("must be \"none\", \"odd\" or \"even\"", "应为 \"none\"、\"odd\" 或 \"even\"") + Not(value, false));
    return std::nullopt;
  }

  std::optional<std::uint16_t> StopCode(const json& value, const std::string& where) {
    // The number is turned into decimal text, so 1.5 reaches the reader as "1.5". A string such as
    // "2" is refused because it is not a JSON number.
    if (value.is_number())
      if (const SettingCode stop = ParseSetting(Setting::Stop, NumberText(value))) return stop.code;
    Fault(where, L("must be 1, 1.5 or 2", "应为 1、1.5 或 2") + Not(value, false));
    return std::nullopt;
  }

  // An array of exactly eight elements, each through `one`.
  template <typename T, typename F>
  std::optional<std::array<T, kChannels>> Eight(const json& value, const std::string& where, F one) {
    // `size()` is computed for any value, but the count only appears in the message for arrays.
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
    // All eight elements are checked even after one fails, so every bad element is reported with
    // its index, for example "module.offsets[5]".
    for (std::size_t i = 0; i < kChannels; ++i) {
      const auto v = one(value[i], where + "[" + std::to_string(i) + "]");
      if (v) out[i] = *v;
      good = good && v.has_value();
    }
    // One bad element drops the whole array, so a setting is never half applied.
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
    // The text is converted to tenths of a degree. The range in the message, -3276.8 to 3276.7, is
    // that of a signed 16-bit count of tenths.
    const auto tenths = OffsetTenths(NumberText(value), &error);
    if (!tenths)
      Fault(where, L(Shown(value) + " is out of range (-3276.8 to 3276.7)", Shown(value) + " 超出范围 (-3276.8~3276.7)"));
    return tenths;
  }

  static std::string RateList() { return ModuleRateList(", ", false); }

 private:
  bool zh_;
};

}  // namespace

ProfileParse ParseProfile(std::string_view text, Language language) {
  ProfileParse result;
  Checker check(language);
  // Repeated keys would silently keep the last; they are refused.
  std::vector<std::set<std::string>> seen;
  // The callback fires during parsing. A repeated key is reported by its name only, with no path,
  // and returning true keeps every value in the tree.
  const json::parser_callback_t noteKeys = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) seen.emplace_back();
    if (event == json::parse_event_t::object_end && !seen.empty()) seen.pop_back();
    if (event == json::parse_event_t::key && !seen.empty() && !seen.back().insert(parsed.get<std::string>()).second)
      check.Fault(Clip(parsed.get<std::string>()), check.L("repeated key", "重复的键"));
    return true;
  };
  const auto placeText = [&](const Place& p) {
    const std::string line = std::to_string(p.line), column = std::to_string(p.column), byte = std::to_string(p.byte);
    return check.L("line " + line + ", column " + column + " (byte " + byte + ")",
                   "第 " + line + " 行, 第 " + column + " 列 (第 " + byte + " 字节)");
  };
  // The depth check runs on the raw text before parsing, so a hostile nesting never reaches the
  // recursive parser.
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
      what = colon == std::string::npos ? what : what.substr(colon + 2);
    }
    result.problems.push_back({where, check.L("not valid JSON: ", "不是有效的 JSON: ") + Clip(what, 200)});
    return result;
  } catch (const json::exception& e) {
    // "[json.exception.out_of_range.406] number overflow parsing '1e400'": no position given.
    std::string what = e.what();
    if (const auto end = what.find("] "); end != std::string::npos) what = what.substr(end + 2);
    result.problems.push_back({check.L("(top)", "(顶层)"), check.L("not valid JSON: ", "不是有效的 JSON: ") + Clip(what, 80)});
    return result;
  } catch (const std::exception&) {
    // Any other exception, for example from allocation, gets a generic message without detail.
    result.problems.push_back({check.L("(top)", "(顶层)"), check.L("cannot be read", "无法读取")});
    return result;
  }
  // Repeated keys found by the callback end the check here, before the structure is examined,
  // because the parsed tree kept only one of each repeated value.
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
  // A missing format and a wrong format get different endings: "(missing)" or the value found.
  if (!root.contains("format") || root["format"] != kProfileFormat)
    check.Fault("format", check.L("must be", "应为") + " \"" + std::string(kProfileFormat) + "\"" +
                              (root.contains("format") ? check.Not(root["format"], false) : check.L(" (missing)", " (缺少)")));
  // A version that is missing, not a whole number (reported by `Whole`), or a different whole
  // number each gives its own message.
  if (!root.contains("version")) {
    const std::string ours = std::to_string(kProfileVersion);
    check.Fault("version", check.L("missing (this program reads version " + ours + ")", "缺少 (本程序读取版本 " + ours + ")"));
  } else if (const auto v = check.Whole(root["version"], "version"); v && *v != kProfileVersion) {
    const std::string theirs = std::to_string(*v);
    const std::string ours = std::to_string(kProfileVersion);
    check.Fault("version", check.L("version " + theirs + " is not one this program reads (" + ours + ")",
                                   "本程序不能读取版本 " + theirs + " (只读版本 " + ours + ")"));
  }
  // Only keys present in the file are set in `profile`. Absent ones stay empty, and `TargetOf`
  // keeps the module's current value for them.
  Profile profile;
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
  // The info block is only validated; none of its values is stored. A null id or module_temp is
  // accepted, while date and tool must be strings, so null is refused for those two.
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
  // A profile is returned only when there are no problems at all; otherwise the caller gets only
  // the list.
  if (result.problems.empty()) result.profile = profile;
  return result;
}

std::string WriteProfile(const ModuleConfig& config, const ModuleInfo& info, std::string_view date,
                         std::string_view tool) {
  // `ordered_json` keeps insertion order, so keys are written format, version, module, info, in
  // the order assigned here.
  ordered doc;
  doc["format"] = kProfileFormat;
  doc["version"] = kProfileVersion;
  ordered m;
  m["station"] = config.station;
  m["baud"] = BaudJson(config.baudCode);
  m["parity"] = ParityJson(config.parityCode);
  m["stop"] = StopJson(config.stopCode);
  ordered types = ordered::array();
  ordered offsets = ordered::array();
  for (std::size_t i = 0; i < kChannels; ++i) {
    const auto letter = Module1::SensorTypeLetter(config.types[i]);
    // A type code with no sensor letter is written as null instead of a letter.
    types.push_back(letter ? ordered(std::string(1, *letter)) : ordered());
    // Offsets are stored as tenths and written as degrees through `Degrees`.
    offsets.push_back(*Degrees(config.offsets[i], false));
  }
  m["types"] = types;
  m["offsets"] = offsets;
  doc["module"] = m;
  ordered i;
  i["id"] = info.id;
  i["module_temp"] = DegreesJson(info.moduleTemp, true);
  i["date"] = date;
  i["tool"] = tool;
  doc["info"] = i;
  // Two-space indentation with a final newline.
  return doc.dump(2) + "\n";
}

}  // namespace tq70::module
