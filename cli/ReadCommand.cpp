// read: registers decoded and printed as the window shows them, or as JSON.
#include "cli/Program.h"

#include "cli/Cli.h"
#include "protocol/Codings.h"
#include "protocol/Module1.h"
#include "module/Profile.h"

namespace tq70::cli {

using module::ModuleClient;
using Module1::Req;
constexpr int kChannels = module::kChannels;

int Program::Read(const std::string& what) {
  const SerialLine line = Line();
  ModuleClient& c = NewSession(true).Client(line);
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
  // "station" is the address that answered, in every command; the station register's
  // value (the address the module takes at its next restart) is "station_register".
  out["station"] = nullptr;  // the first key of every object, filled from the answer at the end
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
    out["station_register"] = station;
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
    out["station_register"] = config.station;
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
  out["station"] = c.AnsweredBy();
  Print(out, plain);
  return kDone;
}

}  // namespace tq70::cli
