// set: one setting written and read back, every value checked before anything is sent.
#include "cli/Program.h"

#include "cli/Cli.h"
#include "module/ModuleSettings.h"
#include "protocol/Codings.h"
#include "protocol/Module1.h"
#include "protocol/ReplyFrame.h"

namespace tq70::cli {
namespace {

using module::ModuleClient;
using module::Setting;
using module::SettingCode;
using module::SettingFault;
using module::kChannels;

// One row per setting word after "set".
struct SettingName {
  const char* key;  // as typed after "set"
  Setting setting;
  // Left null for offset and type, whose name comes from RegisterName by register and channel
  // instead.
  const char* name;  // "the baud rate written and read back"
};
constexpr SettingName kSettings[] = {
    {"offset", Setting::Offset, nullptr},          {"type", Setting::Type, nullptr},
    {"station", Setting::Station, "the station address"}, {"baud", Setting::Baud, "the baud rate"},
    {"parity", Setting::Parity, "the parity"},      {"stop", Setting::Stop, "the stop bits"},
};

// Why a value was refused, in tq70ctl's words; `label` names the channel ("CH3 value ").
std::string Refusal(const std::string& what, Setting setting, SettingFault fault, const std::string& label,
                    const std::string& text) {
  const std::string quoted = "\"" + text + "\"";
  std::string why;
  switch (setting) {
    case Setting::Offset:
      // For an offset, the fault tells a number beyond the range apart from text that is not a
      // number at all.
      why = label + "value " + quoted +
            (fault == SettingFault::OutOfRange ? " is out of range (-3276.8 to 3276.7)" : " is not a number (e.g. -0.5)");
      break;
    case Setting::Type: why = label + "value " + quoted + " is not one of K J R S T E B N"; break;
    case Setting::Station: why = quoted + " is not a station address from " + Module1::ModuleStationRange(" to "); break;
    case Setting::Baud:
      // PortCannotRun means the module has the rate but the PC's port cannot run at it; this text
      // is left unquoted.
      why = fault == SettingFault::PortCannotRun
                ? text + " is a rate the PC's serial port cannot run at"
                : quoted + " is not a rate of the module (" + module::ModuleRateList(" ", true) + ")";
      break;
    case Setting::Parity: why = quoted + " is not none, odd or even"; break;
    case Setting::Stop: why = quoted + " is not 1, 1.5 or 2"; break;
  }
  return "set " + what + ": " + why;
}

// A code as tq70ctl shows it, in JSON and in plain text.
json Shown(Setting setting, std::uint16_t code, const std::string& typed) {
  // Each case reads a code that ParseSetting has just accepted. Station and baud show the number
  // as typed, not the register code. Parity uses the code as an index into kParityKeys.
  switch (setting) {
    case Setting::Offset: return *module::Degrees(static_cast<std::int16_t>(code), false);
    case Setting::Type: return std::string(1, *Module1::SensorTypeLetter(code));
    case Setting::Station:
    case Setting::Baud: return *WholeNumber(typed);
    case Setting::Parity: return module::kParityKeys[code];
    case Setting::Stop: return StopBits(code);
  }
  return {};
}

// Strings are shown bare and other values dumped; arrays are joined by spaces, e.g. ["K","J"]
// gives "K J" and [-0.5,1] gives "-0.5 1".
std::string PlainText(const json& shown) {
  if (!shown.is_array()) return shown.is_string() ? shown.get<std::string>() : shown.dump();
  std::string t;
  for (const auto& v : shown) t += (t.empty() ? "" : " ") + (v.is_string() ? v.get<std::string>() : v.dump());
  return t;
}

}  // namespace

// Every argument is parsed and checked before the line is opened. The command then makes one write
// and reads it back.
int Program::Set(std::vector<std::string> args) {
  if (args.empty()) throw UsageError("set: say what to set: offset, type, station, baud, parity or stop");
  // The setting word is lowercased, so "Baud" finds the baud row.
  const std::string what = Lower(args.front());
  args.erase(args.begin());
  const SettingName* named = nullptr;
  for (const SettingName& s : kSettings)
    if (what == s.key) named = &s;
  if (named == nullptr) throw UsageError("set: \"" + what + "\" is not offset, type, station, baud, parity or stop");
  const Setting setting = named->setting;
  const bool perChannel = setting == Setting::Offset || setting == Setting::Type;
  // E.g. "set offset all 1 2" throws "expected 8 values, CH1 to CH8, got 2 values".
  auto needValues = [&](std::size_t n, const std::string& form) {
    if (args.size() != n)
      throw UsageError("set " + what + ": expected " + form + ", got " + std::to_string(args.size()) + " value" +
                       (args.size() == 1 ? "" : "s"));
  };
  bool all = false;
  int channel = 0;
  if (perChannel) {
    if (args.empty()) throw UsageError("set " + what + ": give a channel 1-8 or \"all\", then the value(s)");
    all = Lower(args.front()) == "all";
    if (!all) {
      const auto ch = WholeNumber(args.front());
      if (!ch || *ch < 1 || *ch > kChannels)
        throw UsageError("set " + what + ": channel \"" + args.front() + "\" is not 1 to 8 or \"all\"");
      channel = static_cast<int>(*ch);
    }
    // Once the channel or "all" is removed, only the values remain for needValues to count.
    args.erase(args.begin());
    needValues(all ? kChannels : 1, all ? "8 values, CH1 to CH8" : "one value");
  } else {
    const char* form = setting == Setting::Station ? "one station address"
                       : setting == Setting::Baud  ? "one rate"
                       : setting == Setting::Parity ? "none, odd or even"
                                                    : "1, 1.5 or 2";
    needValues(1, form);
  }

  // Zero-filled; a single-channel or line setting uses codes[0] alone.
  std::array<std::uint16_t, kChannels> codes{};
  json shown = json::array();
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Only parity is lowercased; the refusal still quotes args[i] as the user typed it.
    const std::string typed = setting == Setting::Parity ? Lower(args[i]) : args[i];
    const SettingCode value = module::ParseSetting(setting, typed);
    // With "all" the label follows the position, e.g. i = 2 gives "CH3 "; line settings get no
    // label.
    const std::string label = perChannel ? "CH" + std::to_string(all ? static_cast<int>(i) + 1 : channel) + " " : "";
    if (!value) throw UsageError(Refusal(what, setting, value.fault, label, args[i]));
    codes[i] = value.code;
    shown.push_back(Shown(setting, value.code, args[i]));
  }
  // Without "all", channel stays 0 for the line settings and is the typed channel for offset and
  // type.
  const module::SettingWrite w = all ? module::WriteOfAll(setting, codes) : module::WriteOf(setting, codes[0], channel);
  // A single value is unwrapped, so JSON "value" is a scalar rather than a one-element array.
  if (!all) shown = shown.front();
  const std::string name = named->name != nullptr ? named->name : module::RegisterName(w.write, channel);

  // Opened only now, so a refused value sends nothing to the module.
  const SerialLine line = Line();
  ModuleClient& c = NewSession(true).Client(line);
  c.WriteAndVerify(w.write, w.channel, w.words, w.read, w.expected);
  json out{{"station", c.AnsweredBy()}, {"set", what}};
  // Channel 0 marks a write that belongs to no channel, so no "channel" key is added.
  if (w.channel != 0) out["channel"] = w.channel;
  out["value"] = shown;
  out["verified"] = true;
  std::string plain = name + " written and read back: " + PlainText(shown) + "\n";
  // Station, baud, parity and stop get this note, since the module takes them at its next restart.
  if (!perChannel) plain += "the module runs on it after a restart (tq70ctl restart)\n";
  Print(out, plain);
  return kDone;
}

}  // namespace tq70::cli
