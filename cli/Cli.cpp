#include "cli/Cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "detect/cAutoComm.h"
#include "module/Link.h"
#include "module/Module.h"
#include "module/Profile.h"
#include "module/TemperatureCsv.h"
#include "module/TextFile.h"
#include "protocol/Codings.h"
#include "protocol/Module1.h"
#include "protocol/RegisterMap.h"
#include "protocol/ReplyFrame.h"
#include "serial/Global.h"
#include "serial/OpenErrors.h"
#include "serial/PosixSio.h"
#include "settings/PortSettings.h"
#include "tq70_build_config.h"

namespace tq70::cli {
namespace {

using json = nlohmann::ordered_json;
using module::ModuleClient;
using module::ModuleError;
using Module1::Req;

constexpr int kChannels = module::kChannels;
// What a short time-out (scan, detect) allows beyond the wire time of request and reply:
// the module's own reply delay and the scheduling of this program.
constexpr int kShortMarginMs = 40;
constexpr std::size_t kGapChars = 4;  // the 3.5-character silence before a reply, rounded up

// Bad usage or a value that cannot be encoded: the message names the argument.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A port that cannot be opened.
struct PortError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

volatile std::sig_atomic_t gStop = 0;
extern "C" void OnStopSignal(int) { gStop = 1; }

struct Options {
  std::string port = "COM1";
  int baud = 9600;
  std::string parity = "none";
  int stop = 1;
  int station = 0;
  int timeoutMs = 1000;
  int retries = 2;
  bool json = false;
  bool verbose = false;
};

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::optional<long long> WholeNumber(const std::string& text) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Hex(const ByteArray& bytes) { return Module1::GetHEXString(bytes); }

json Temperature(std::int16_t tenths) {
  const auto degrees = module::Degrees(tenths, true);
  return degrees ? json(*degrees) : json();
}

json ParityKey(std::uint16_t code) {
  static const char* const kKeys[] = {"none", "odd", "even"};
  return code < std::size(kKeys) ? json(kKeys[code]) : json();
}

json StopBits(std::uint16_t code) {
  if (code == 1) return 1.5;
  return code == 0 ? json(1) : code == 2 ? json(2) : json();
}

json Baud(std::uint16_t code) {
  const int rate = Module1::ModuleBaudRate(code);
  return rate != 0 ? json(rate) : json();
}

// The open line to one module: the serial library with the console's COM map, the link
// and the client. Opened only once a command's arguments are all good.
class Session {
 public:
  Session(const Options& o, PortMap map) : options_(o), sio_(std::move(map)) {}

  // Resolves --port: COM<n> or a bare number through the map, anything else as a path.
  void ResolvePort() {
    if (const auto n = PortMap::ParsePortKey(options_.port)) {
      port_ = *n;
    } else if (const auto bare = WholeNumber(options_.port)) {
      if (*bare < PortMap::kFirstPort || *bare > PortMap::kLastPort)
        throw UsageError("--port " + options_.port + ": COM numbers go from 1 to 100");
      port_ = static_cast<int>(*bare);
    } else if (options_.port.find('/') == std::string::npos) {
      throw UsageError("--port " + options_.port + ": give COM1..COM100 or a device path such as /dev/ttyUSB0");
    } else {
      port_ = NumberForPath(options_.port);
    }
  }

  int Port() const { return port_; }
  std::string PortName() const { return "COM" + std::to_string(port_); }
  std::string Path() const { return sio_.Map().PathFor(port_); }
  PosixSio& Sio() { return sio_; }

  module::Link& Open(const module::LineSettings& line) {
    link_.emplace(sio_, ticks_, module::SleepMs);
    if (options_.verbose) link_->SetObserver(PrintFrame);
    if (const int err = link_->Open(port_, line))
      throw PortError("cannot open " + PortName() + " (" + (Path().empty() ? "no path" : Path()) +
                      "): " + ExplainOpenError(err));
    return *link_;
  }

  ModuleClient& Client(const module::LineSettings& line) {
    Open(line);
    client_.emplace(*link_, static_cast<std::uint8_t>(options_.station),
                    module::Timing{options_.timeoutMs, options_.retries});
    return *client_;
  }

  static void PrintFrame(module::FrameDirection direction, const ByteArray& bytes) {
    const char* label = direction == module::FrameDirection::Sent       ? "发送: "
                        : direction == module::FrameDirection::Received ? "接收: "
                                                                        : "接收 (不完整): ";
    std::cerr << label << Hex(bytes) << std::endl;
  }

 private:
  // The COM number already mapped to the path, else a free number pointed at it.
  int NumberForPath(const std::string& path) {
    for (int n = PortMap::kFirstPort; n <= PortMap::kLastPort; ++n)
      if (sio_.Map().PathFor(n) == path) return n;
    for (int n = PortMap::kLastPort; n >= PortMap::kFirstPort; --n)
      if (sio_.Map().PathFor(n).empty() && sio_.Map().SetOverride(n, path)) return n;
    throw UsageError("--port " + path + ": every COM number is in use");
  }

  const Options& options_;
  PosixSio sio_;
  SteadyTickCounter ticks_;
  int port_ = 1;
  std::optional<module::Link> link_;
  std::optional<ModuleClient> client_;
};

class Program {
 public:
  explicit Program(Options& o) : o_(o) {}

  module::LineSettings Line() const {
    module::LineSettings line;
    if (Global::BaudToCode(o_.baud) < 0)
      throw UsageError("--baud " + std::to_string(o_.baud) + ": the PC's serial port has no such rate");
    line.rate = o_.baud;
    line.parity = o_.parity == "odd" ? Parity::Odd : o_.parity == "even" ? Parity::Even : Parity::None;
    line.twoStopBits = o_.stop == 2;
    return line;
  }

  Session& NewSession() {
    session_.emplace(o_, LoadUserPortMap());
    session_->ResolvePort();
    return *session_;
  }

  void Print(const json& object, const std::string& plain) const {
    if (o_.json)
      std::cout << object.dump() << std::endl;
    else
      std::cout << plain << std::flush;
  }

  // ---------------------------------------------------------------- ports
  int Ports() {
    Session& s = NewSession();
    json list = json::array();
    std::string plain;
    for (int n = PortMap::kFirstPort; n <= PortMap::kLastPort; ++n) {
      const std::string path = s.Sio().Map().PathFor(n);
      const bool mapped = s.Sio().Map().Overrides().count(n) != 0;
      std::error_code ignored;
      if (path.empty() || (!mapped && !std::filesystem::exists(path, ignored))) continue;
      const bool opens = s.Sio().sio_open(n) == 0;
      const int err = opens ? 0 : s.Sio().LastOpenError(n);
      if (opens) s.Sio().sio_close(n);
      const std::string why = opens ? "" : ExplainOpenError(err);
      list.push_back({{"port", n}, {"name", "COM" + std::to_string(n)}, {"path", path}, {"opens", opens},
                      {"why", opens ? json() : json(why)}});
      plain += "COM" + std::to_string(n) + "\t" + path + "\t" + (opens ? "opens" : why) + "\n";
    }
    if (plain.empty()) plain = "no serial ports found\n";
    Print({{"ports", list}}, plain);
    return kDone;
  }

  // ---------------------------------------------------------------- detect
  int Detect() {
    const module::LineSettings asked = Line();
    Session& s = NewSession();
    const ByteArray probe = Module1::MakeFrame(Module1::Row(Req::Probe).tail);
    const auto expected = Module1::ExpectationOf(probe);
    module::Link link(s.Sio(), ticks_, module::SleepMs);
    if (o_.verbose) link.SetObserver(Session::PrintFrame);
    for (int port = cAutoComm::kFirstPort; port <= cAutoComm::kLastPort; ++port) {
      if (s.Sio().Map().PathFor(port).empty()) continue;
      bool opened = false;
      for (const std::int32_t rate : cAutoComm::BaudList()) {
        module::LineSettings line = asked;
        line.rate = rate;
        if (Global::BaudToCode(rate) < 0) continue;  // a rate this PC's port has no code for
        if (!opened) {
          if (link.Open(port, line) != 0) break;
          opened = true;
        } else if (!link.SetLine(line)) {
          continue;
        }
        const int wait = module::WireMs(probe.size() + expected->ReplyLength() + kGapChars, line) + kShortMarginMs;
        const module::Exchange x = link.Transact(probe, wait, 0);
        if (x.status == module::Exchange::Status::Reply) {
          const std::string path = s.Sio().Map().PathFor(port);
          const int station = x.reply.front();
          Print({{"port", port}, {"name", "COM" + std::to_string(port)}, {"path", path}, {"baud", rate},
                 {"station", station}},
                "COM" + std::to_string(port) + "\t" + path + "\t" + std::to_string(rate) + "\tstation " +
                    std::to_string(station) + "\n");
          return kDone;
        }
      }
      link.Close();
    }
    std::cerr << "tq70ctl: no module answered on COM" << cAutoComm::kFirstPort << "-COM" << cAutoComm::kLastPort
              << " at any rate of the detection list" << std::endl;
    return kNoReply;
  }

  // ---------------------------------------------------------------- scan
  int Scan(const std::string& range) {
    int first = 1;
    int last = 247;
    const auto dash = range.find('-');
    const auto a = WholeNumber(range.substr(0, dash));
    const auto b = dash == std::string::npos ? a : WholeNumber(range.substr(dash + 1));
    if (!a || !b || *a < 1 || *b > 247 || *a > *b)
      throw UsageError("--stations " + range + ": give A-B with 1 <= A <= B <= 247, or one station");
    first = static_cast<int>(*a);
    last = static_cast<int>(*b);
    const module::LineSettings line = Line();
    Session& s = NewSession();
    ModuleClient& client = s.Client(line);
    const std::size_t exchange = 8 + 7 + kGapChars;  // read of one register and its reply
    const module::Timing quick{module::WireMs(exchange, line) + kShortMarginMs, 0};
    json found = json::array();
    std::string plain;
    for (int station = first; station <= last && gStop == 0; ++station) {
      client.SetStation(static_cast<std::uint8_t>(station));
      try {
        client.Transact(client.Frame(Req::StationRead), {module::Subject::Act::Read, Req::StationRead, 0}, quick);
      } catch (const ModuleError& e) {
        if (e.kind() == ModuleError::Kind::NoReply) continue;
        if (e.kind() == ModuleError::Kind::PortFailed) throw;
      }
      json id;
      try {
        id = client.ReadWords(Req::IdRead).front();
      } catch (const ModuleError& e) {
        if (e.kind() == ModuleError::Kind::PortFailed) throw;
      }
      found.push_back({{"station", station}, {"id", id}});
      plain += "station " + std::to_string(station) + "\tid " + (id.is_null() ? "?" : id.dump()) + "\n";
    }
    if (found.empty()) plain = "no station answered in " + std::to_string(first) + "-" + std::to_string(last) + "\n";
    Print({{"stations", found}}, plain);
    return found.empty() ? kNoReply : kDone;
  }

  // ---------------------------------------------------------------- read
  int Read(const std::string& what) {
    const module::LineSettings line = Line();
    ModuleClient& c = NewSession().Client(line);
    json out;
    std::string plain;
    auto channels = [&](const char* key, auto values, auto toJson, auto toText) {
      json list = json::array();
      for (std::size_t i = 0; i < kChannels; ++i) {
        list.push_back(toJson(values[i]));
        plain += "CH" + std::to_string(i + 1) + "\t" + toText(values[i]) + "\n";
      }
      out[key] = list;
    };
    auto temps = [&] {
      channels("temps", c.ReadTemps(), Temperature,
               [](std::int16_t t) { return Module1::TemperatureText(static_cast<float>(t)); });
    };
    auto offsets = [&](const module::ModuleConfig& config) {
      channels("offsets", config.offsets, [](std::int16_t t) { return *module::Degrees(t, false); }, module::OffsetText);
    };
    auto types = [&](const module::ModuleConfig& config) {
      channels(
          "types", config.types,
          [](std::uint16_t code) {
            const auto letter = Module1::SensorTypeLetter(code);
            return letter ? json(std::string(1, *letter)) : json();
          },
          module::TypeText);
    };
    auto single = [&](const char* key, json value, const std::string& text) {
      out[key] = std::move(value);
      plain += text + "\n";
    };
    auto word = [&](Req kind) { return c.ReadWords(kind).front(); };
    out["station"] = nullptr;  // filled from the answer; first key of every object
    if (what == "temps") {
      temps();
    } else if (what == "offsets") {
      module::ModuleConfig config;
      const auto words = c.ReadWords(Req::AllOffsetsRead);
      for (std::size_t i = 0; i < kChannels; ++i) config.offsets[i] = static_cast<std::int16_t>(words[i]);
      offsets(config);
    } else if (what == "types") {
      module::ModuleConfig config;
      const auto words = c.ReadWords(Req::AllTypesRead);
      for (std::size_t i = 0; i < kChannels; ++i) config.types[i] = words[i];
      types(config);
    } else if (what == "station") {
      const auto station = word(Req::StationRead);
      out["station"] = station;
      plain = std::to_string(station) + "\n";
    } else if (what == "baud") {
      const auto code = word(Req::BaudRead);
      single("baud", Baud(code), module::BaudText(code));
    } else if (what == "parity") {
      const auto code = word(Req::ParityRead);
      single("parity", ParityKey(code), module::ParityText(code));
    } else if (what == "stop") {
      const auto code = word(Req::StopRead);
      single("stop", StopBits(code), module::StopText(code));
    } else if (what == "module-temp") {
      const auto t = static_cast<std::int16_t>(word(Req::ModuleTempRead));
      single("module_temp", Temperature(t), Module1::TemperatureText(static_cast<float>(t)));
    } else if (what == "id") {
      const auto id = word(Req::IdRead);
      single("id", id, std::to_string(id));
    } else {  // all
      const module::ModuleConfig config = c.ReadConfig();
      const module::ModuleInfo info = c.ReadInfo();
      const auto temperatures = c.ReadTemps();
      channels("temps", temperatures, Temperature, [](std::int16_t) { return std::string(); });
      offsets(config);
      types(config);
      out["station"] = config.station;
      out["baud"] = Baud(config.baudCode);
      out["parity"] = ParityKey(config.parityCode);
      out["stop"] = StopBits(config.stopCode);
      out["module_temp"] = Temperature(info.moduleTemp);
      out["id"] = info.id;
      plain = "station\t" + std::to_string(config.station) + "\nbaud\t" + module::BaudText(config.baudCode) +
              "\nparity\t" + module::ParityText(config.parityCode) + "\nstop\t" + module::StopText(config.stopCode) +
              "\nmodule-temp\t" + Module1::TemperatureText(static_cast<float>(info.moduleTemp)) + "\nid\t" +
              std::to_string(info.id) + "\n\ttemp\toffset\ttype\n";
      for (std::size_t i = 0; i < kChannels; ++i)
        plain += "CH" + std::to_string(i + 1) + "\t" + Module1::TemperatureText(static_cast<float>(temperatures[i])) +
                 "\t" + module::OffsetText(config.offsets[i]) + "\t" + module::TypeText(config.types[i]) + "\n";
    }
    if (out["station"].is_null()) out["station"] = c.AnsweredBy();
    Print(out, plain);
    return kDone;
  }

  // ---------------------------------------------------------------- set
  int Set(std::vector<std::string> args) {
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
      if (!n || *n < 0 || *n > 0xFFFF)
        throw UsageError("set station: \"" + args[0] + "\" is not a whole number the register can hold (0-65535)");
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
    const module::LineSettings line = Line();
    ModuleClient& c = NewSession().Client(line);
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

  // ---------------------------------------------------------------- restart
  int Restart() {
    const module::LineSettings line = Line();
    ModuleClient& c = NewSession().Client(line);
    c.Restart();
    Print({{"station", c.AnsweredBy()}, {"restarted", true}},
          "restart code written; the module restarts on its stored settings\n");
    return kDone;
  }

  // ---------------------------------------------------------------- dump
  int Dump(const std::string& file) {
    const module::LineSettings line = Line();
    if (!file.empty()) {
      // Whether the file can be written is known before the module is asked.
      const std::string probe = file + ".part";
      const bool writable = static_cast<bool>(std::ofstream(probe));
      std::filesystem::remove(probe);
      if (!writable) throw UsageError("-o " + file + ": cannot write there");
    }
    ModuleClient& c = NewSession().Client(line);
    const module::ModuleConfig config = c.ReadConfig();
    const module::ModuleInfo info = c.ReadInfo();
    const std::string text = module::WriteProfile(config, info, module::TemperatureCsv::LocalTime(std::chrono::system_clock::now()),
                                                  std::string("tq70ctl ") + build::kVersion);
    if (file.empty()) {
      std::cout << text << std::flush;
      return kDone;
    }
    if (std::string why; !module::ReplaceFile(file, text, why)) throw UsageError("-o " + file + ": " + why);
    Print({{"station", c.AnsweredBy()}, {"profile", file}}, "profile of station " + std::to_string(config.station) +
                                                                 " written to " + file + "\n");
    return kDone;
  }

  // ---------------------------------------------------------------- apply
  int Apply(const std::string& file, bool dryRun) {
    std::string why;
    const auto text = module::ReadSmallFile(file, module::kProfileSizeLimit, why);
    if (!text) throw UsageError(file + ": cannot read the profile: " + why);
    const module::ProfileParse parsed = module::ParseProfile(*text);
    if (!parsed.profile) {
      for (const auto& p : parsed.problems) std::cerr << "tq70ctl: " << file << ": " << p.where << ": " << p.what << "\n";
      std::cerr << "tq70ctl: nothing was sent" << std::endl;
      return kUsage;
    }
    const module::LineSettings line = Line();
    ModuleClient& c = NewSession().Client(line);
    const module::ApplyPlan plan = module::PlanApply(c.ReadConfig(), *parsed.profile);
    json changes = json::array();
    std::string plain;
    for (const auto& w : plan.writes) {
      changes.push_back({{"what", w.Name()}, {"from", w.from}, {"to", w.to}});
      plain += w.Name() + ": " + w.from + " -> " + w.to + "\n";
    }
    json out{{"station", c.AnsweredBy()}, {"dry_run", dryRun}, {"changes", changes}};
    if (plan.writes.empty()) {
      out["restart"] = false;
      out["steps"] = json::array();
      Print(out, "the module already matches the profile; nothing written\n");
      return kDone;
    }
    if (dryRun) {
      json frames = json::array();
      for (const ByteArray& f : module::PlanFrames(plan, c)) {
        frames.push_back(Hex(f));
        plain += "would send: " + Hex(f) + "\n";
      }
      out["restart"] = plan.restart;
      out["frames"] = frames;
      plain += "(dry run: each write would be read back";
      plain += plan.restart ? "; the restart then moves the line to the new settings)\n" : ")\n";
      Print(out, plain);
      return kDone;
    }
    const module::ApplyReport report = module::Apply(c, plan);
    json steps = json::array();
    for (const auto& step : report.steps) {
      static const char* const kStates[] = {"done", "failed", "not sent"};
      const char* state = kStates[static_cast<int>(step.state)];
      steps.push_back({{"what", step.Name()}, {"state", state}});
      plain += std::string(state) + ": " + step.Name() + "\n";
    }
    out["restart"] = plan.restart;
    out["steps"] = steps;
    out["verified"] = report.Succeeded();
    if (report.failure) {
      out["error"] = report.failure->what();
      plain += "tq70ctl: " + std::string(report.failure->what()) + "\n";
    } else {
      plain += "the module matches the profile\n";
    }
    Print(out, plain);
    return report.failure ? ExitFor(*report.failure) : kDone;
  }

  // ---------------------------------------------------------------- log
  int Log(double intervalS, long long count, const std::string& file) {
    if (!(intervalS >= 0.05 && intervalS <= 86400))
      throw UsageError("--interval: give seconds between polls, 0.05 to 86400");
    if (count < 0) throw UsageError("--count: give a number of rows, or 0 to log until Ctrl+C");
    const module::LineSettings line = Line();
    std::ofstream fileOut;
    if (!file.empty()) {
      fileOut.open(file, std::ios::binary | std::ios::trunc);
      if (!fileOut) throw UsageError("-o " + file + ": cannot write there");
    }
    ModuleClient& c = NewSession().Client(line);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::ostream& out = file.empty() ? std::cout : fileOut;
    module::TemperatureCsv csv(out);
    long long rows = 0;
    long long missed = 0;
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(intervalS));
    auto next = std::chrono::steady_clock::now();
    while (gStop == 0 && (count == 0 || rows < count)) {
      std::optional<module::TemperatureRow> temps;
      try {
        temps = c.ReadTemps();
      } catch (const ModuleError& e) {
        if (e.kind() != ModuleError::Kind::NoReply) throw;
        ++missed;
        if (o_.verbose) std::cerr << "tq70ctl: " << e.what() << std::endl;
      }
      if (!csv.Write(std::chrono::system_clock::now(), temps))
        throw UsageError("-o " + file + ": the row could not be written");
      ++rows;
      if (count != 0 && rows >= count) break;
      next += interval;
      while (gStop == 0 && std::chrono::steady_clock::now() < next) module::SleepMs(5);
    }
    if (!file.empty()) {
      fileOut.close();
      if (o_.json)
        std::cout << json{{"station", c.AnsweredBy()}, {"file", file}, {"rows", rows}, {"no_reply", missed}}.dump()
                  << std::endl;
    }
    return rows > 0 && missed == rows ? kNoReply : kDone;
  }

  static int ExitFor(const ModuleError& e) {
    switch (e.kind()) {
      case ModuleError::Kind::Refused:
      case ModuleError::Kind::Mismatch: return kRefused;
      case ModuleError::Kind::NoReply: return kNoReply;
      case ModuleError::Kind::PortFailed: return kPortError;
    }
    return kNoReply;
  }

 private:
  Options& o_;
  std::optional<Session> session_;
  SteadyTickCounter ticks_;
};

}  // namespace

int Run(int argc, char** argv) {
  Options o;
  CLI::App app{"tq70ctl " + std::string(build::kVersion) +
               ": the TQ70 eight-channel thermocouple module over Modbus RTU, from the command line."};
  app.fallthrough();
  app.require_subcommand(1, 1);
  app.footer(
      "Exit codes: 0 done; 1 the module refused (exception reply) or a read-back differs; 2 bad usage or a value "
      "that cannot be encoded (nothing sent); 3 no valid reply after the retries; 4 the port cannot be opened.\n"
      "COM numbers come from the console's map: COM1-16 /dev/ttyUSB0-15, COM17-32 /dev/ttyACM0-15, COM33-64 "
      "/dev/ttyS0-31, and the [Ports] overrides of ~/.config/tq70-console/tq70-console.conf.");
  app.option_defaults()->always_capture_default();
  app.add_option("--port", o.port, "COM<n> from the console's map, or a device path");
  app.add_option("--baud", o.baud, "the PC side's rate in bits per second");
  app.add_option("--parity", o.parity, "none, odd or even")->check(CLI::IsMember({"none", "odd", "even"}, CLI::ignore_case));
  app.add_option("--stop", o.stop, "stop bits, 1 or 2 (2 also serves a module set to 1.5)")->check(CLI::IsMember({1, 2}));
  app.add_option("--station", o.station,
                 "station address 1-247; 0 (the default) reaches a single module on the line, whatever its address")
      ->check(CLI::Range(0, 247));
  app.add_option("--timeout", o.timeoutMs, "milliseconds to wait for each reply")->check(CLI::Range(1, 60000));
  app.add_option("--retries", o.retries, "times a request is sent again when no reply comes")->check(CLI::Range(0, 20));
  app.add_flag("--json", o.json, "print one JSON object per command");
  app.add_flag("--verbose", o.verbose, "print every frame sent and received, in hex, on standard error");
  app.set_version_flag("--version", std::string("tq70ctl ") + build::kVersion);

  auto* ports = app.add_subcommand("ports", "COM numbers with their paths and whether they open");
  auto* detect = app.add_subcommand("detect", "find the port and rate of a module, as the console's detection does");
  std::string stations = "1-247";
  auto* scan = app.add_subcommand("scan", "which stations answer on this line, with their identifiers");
  scan->add_option("--stations", stations, "range A-B (or one station)")->capture_default_str();
  std::string readWhat;
  auto* read = app.add_subcommand("read", "read from the module");
  read->add_option("what", readWhat, "temps, offsets, types, station, baud, parity, stop, module-temp, id or all")
      ->required()
      ->check(CLI::IsMember({"temps", "offsets", "types", "station", "baud", "parity", "stop", "module-temp", "id", "all"}));
  auto* set = app.add_subcommand("set", "write to the module and read it back:\n"
                                        "  set offset CH|all VALUE...   degrees, e.g. set offset 3 -0.5\n"
                                        "  set type CH|all LETTER...    K J R S T E B N\n"
                                        "  set station N | set baud N | set parity none|odd|even | set stop 1|1.5|2");
  std::vector<std::string> setArgs;
  set->add_option("args", setArgs, "what to set and its value(s)");
  auto* restart = app.add_subcommand("restart", "write the restart code (the module then runs on its stored settings)");
  std::string dumpFile;
  auto* dump = app.add_subcommand("dump", "the module's whole configuration as a profile (JSON)");
  dump->add_option("-o,--output", dumpFile, "file to write (default: standard output)");
  std::string applyFile;
  bool dryRun = false;
  auto* apply = app.add_subcommand("apply", "make the module match a profile (see docs/profile.md)");
  apply->add_option("file", applyFile, "the profile")->required();
  apply->add_flag("--dry-run", dryRun, "read the module and print the writes it would send; write nothing");
  double interval = 1.0;
  long long count = 0;
  std::string logFile;
  auto* log = app.add_subcommand("log", "the eight temperatures as CSV rows (Ctrl+C ends it, the file intact)");
  log->add_option("--interval", interval, "seconds between polls")->required();
  log->add_option("--count", count, "rows to write (default: until Ctrl+C)");
  log->add_option("-o,--output", logFile, "CSV file to write (default: standard output)");

  // Everything after "set" is taken as it is: a negative offset would read as an option.
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesValue = a == "--port" || a == "--baud" || a == "--parity" || a == "--stop" || a == "--station" ||
                            a == "--timeout" || a == "--retries";
    if (takesValue) {
      ++i;
    } else if (a == "set") {
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, "--");
      break;
    } else if (a.rfind("-", 0) != 0) {
      break;  // another command
    }
  }
  std::reverse(args.begin(), args.end());  // CLI11 takes the arguments last first

  try {
    app.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "tq70ctl: " << e.what() << "\n(run tq70ctl --help for the usage)" << std::endl;
    return kUsage;
  }

  Program program(o);
  try {
    if (*ports) return program.Ports();
    if (*detect) return program.Detect();
    if (*scan) return program.Scan(stations);
    if (*read) return program.Read(readWhat);
    if (*set) {
      // The set arguments are taken as they are (negative offsets look like options);
      // --json and --verbose may still follow them.
      std::vector<std::string> values;
      for (const std::string& a : setArgs) {
        if (a == "--json") {
          o.json = true;
        } else if (a == "--verbose") {
          o.verbose = true;
        } else if (a.rfind("--", 0) == 0) {
          throw UsageError("set: " + a + ": give options before the command (tq70ctl " + a + " ... set ...)");
        } else {
          values.push_back(a);
        }
      }
      return program.Set(values);
    }
    if (*restart) return program.Restart();
    if (*dump) return program.Dump(dumpFile);
    if (*apply) return program.Apply(applyFile, dryRun);
    if (*log) return program.Log(interval, count, logFile);
  } catch (const UsageError& e) {
    std::cerr << "tq70ctl: " << e.what() << "; nothing sent" << std::endl;
    return kUsage;
  } catch (const PortError& e) {
    std::cerr << "tq70ctl: " << e.what() << std::endl;
    return kPortError;
  } catch (const ModuleError& e) {
    std::cerr << "tq70ctl: " << e.what() << std::endl;
    return Program::ExitFor(e);
  }
  return kUsage;
}

}  // namespace tq70::cli
