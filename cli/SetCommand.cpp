// set: one setting written and read back, every value checked before anything is sent.
#include "cli/Program.h"

#include "cli/Cli.h"
#include "protocol/Codings.h"
#include "protocol/Module1.h"
#include "protocol/ReplyFrame.h"
#include "module/Profile.h"

namespace tq70::cli {

using module::ModuleClient;
using Module1::Req;
constexpr int kChannels = module::kChannels;

int Program::Set(std::vector<std::string> args) {
  if (args.empty()) throw UsageError("set: say what to set: offset, type, station, baud, parity or stop");
  const std::string what = Lower(args.front());
  args.erase(args.begin());
  struct Write {
    Req write, read;
    int channel;
    std::string values;
    std::vector<std::uint16_t> expected;
    std::string name;
    json shown;
  } w{};
  bool lineSetting = false;
  auto needValues = [&](std::size_t n, const std::string& form) {
    if (args.size() != n)
      throw UsageError("set " + what + ": expected " + form + ", got " + std::to_string(args.size()) + " value" +
                       (args.size() == 1 ? "" : "s"));
  };
  if (what == "offset" || what == "type") {
    if (args.empty()) throw UsageError("set " + what + ": give a channel 1-8 or \"all\", then the value(s)");
    const bool all = Lower(args.front()) == "all";
    int channel = 0;
    if (!all) {
      const auto ch = WholeNumber(args.front());
      if (!ch || *ch < 1 || *ch > kChannels)
        throw UsageError("set " + what + ": channel \"" + args.front() + "\" is not 1 to 8 or \"all\"");
      channel = static_cast<int>(*ch);
    }
    args.erase(args.begin());
    needValues(all ? kChannels : 1, all ? "8 values, CH1 to CH8" : "one value");
    std::vector<std::string> pieces;
    json shown = json::array();
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string label = "CH" + std::to_string(all ? static_cast<int>(i) + 1 : channel);
      if (what == "offset") {
        Module1::NumberError error{};
        const auto tenths = module::OffsetTenths(args[i], &error);
        if (!tenths)
          throw UsageError("set offset: " + label + " value \"" + args[i] + "\" " +
                           (error == Module1::NumberError::OutOfRange ? "is out of range (-3276.8 to 3276.7)"
                                                                      : "is not a number (e.g. -0.5)"));
        pieces.push_back(Module1::EncodeOffset(args[i]).value);
        w.expected.push_back(static_cast<std::uint16_t>(*tenths));
        shown.push_back(*module::Degrees(*tenths, false));
      } else {
        const auto code = args[i].size() == 1 ? Module1::SensorTypeCode(args[i][0]) : std::nullopt;
        if (!code) throw UsageError("set type: " + label + " value \"" + args[i] + "\" is not one of K J R S T E B N");
        pieces.push_back(Module1::CodeText(*code));
        w.expected.push_back(static_cast<std::uint16_t>(*code));
        shown.push_back(std::string(1, *Module1::SensorTypeLetter(*code)));
      }
    }
    const bool offset = what == "offset";
    w.channel = channel;
    w.write = all ? (offset ? Req::AllOffsetsWrite : Req::AllTypesWrite) : (offset ? Req::OffsetWrite : Req::TypeWrite);
    w.read = all ? (offset ? Req::AllOffsetsRead : Req::AllTypesRead) : (offset ? Req::OffsetRead : Req::TypeRead);
    for (std::size_t i = 0; i < pieces.size(); ++i) w.values += (i == 0 ? "" : (offset ? " " : " 00 ")) + pieces[i];
    w.name = module::RegisterName(w.write, channel);
    w.shown = all ? shown : shown.front();
  } else if (what == "station") {
    needValues(1, "one station address");
    const auto n = WholeNumber(args[0]);
    if (!n || !Module1::IsModuleStation(*n))
      throw UsageError("set station: \"" + args[0] + "\" is not a station address from 1 to 247");
    w = {Req::StationWrite, Req::StationRead, 0, Module1::EncodeStationAddress(args[0]).value,
         {static_cast<std::uint16_t>(*n)}, "the station address", *n};
    lineSetting = true;
  } else if (what == "baud") {
    needValues(1, "one rate");
    const auto n = WholeNumber(args[0]);
    const auto code = n && *n > 0 && *n < 1'000'000'000 ? Module1::ModuleBaudCode(static_cast<int>(*n)) : std::nullopt;
    if (!code)
      throw UsageError("set baud: \"" + args[0] + "\" is not a rate of the module (1200 2400 4800 9600 19200 38400 "
                       "56000 57600 115200)");
    if (!module::LineOf(module::ModuleConfig{1, static_cast<std::uint16_t>(*code), 0, 0, {}, {}}))
      throw UsageError("set baud: " + args[0] + " is a rate the PC's serial port cannot run at");
    w = {Req::BaudWrite, Req::BaudRead, 0, Module1::CodeText(*code), {static_cast<std::uint16_t>(*code)},
         "the baud rate", *n};
    lineSetting = true;
  } else if (what == "parity") {
    needValues(1, "none, odd or even");
    static const char* const kKeys[] = {"none", "odd", "even"};
    int code = -1;
    for (int i = 0; i < 3; ++i)
      if (Lower(args[0]) == kKeys[i]) code = i;
    if (code < 0) throw UsageError("set parity: \"" + args[0] + "\" is not none, odd or even");
    w = {Req::ParityWrite, Req::ParityRead, 0, Module1::CodeText(code), {static_cast<std::uint16_t>(code)},
         "the parity", kKeys[code]};
    lineSetting = true;
  } else if (what == "stop") {
    needValues(1, "1, 1.5 or 2");
    const std::string& v = args[0];
    const int code = v == "1" || v == "1.0" ? 0 : v == "1.5" ? 1 : v == "2" || v == "2.0" ? 2 : -1;
    if (code < 0) throw UsageError("set stop: \"" + v + "\" is not 1, 1.5 or 2");
    w = {Req::StopWrite, Req::StopRead, 0, Module1::CodeText(code), {static_cast<std::uint16_t>(code)},
         "the stop bits", StopBits(static_cast<std::uint16_t>(code))};
    lineSetting = true;
  } else {
    throw UsageError("set: \"" + what + "\" is not offset, type, station, baud, parity or stop");
  }
  const SerialLine line = Line();
  ModuleClient& c = NewSession(true).Client(line);
  c.WriteAndVerify(w.write, w.channel, w.values, w.read, w.expected);
  json out{{"station", c.AnsweredBy()}, {"set", what}};
  if (w.channel != 0) out["channel"] = w.channel;
  out["value"] = w.shown;
  out["verified"] = true;
  std::string plain = w.name + " written and read back: " +
                      (w.shown.is_array() ? [&] {
                        std::string t;
                        for (const auto& v : w.shown) t += (t.empty() ? "" : " ") + (v.is_string() ? v.get<std::string>() : v.dump());
                        return t;
                      }()
                                          : w.shown.is_string() ? w.shown.get<std::string>() : w.shown.dump()) +
                      "\n";
  if (lineSetting) plain += "the module runs on it after a restart (tq70ctl restart)\n";
  Print(out, plain);
  return kDone;
}

}  // namespace tq70::cli
