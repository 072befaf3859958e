// read: registers decoded and printed as the window shows them, or as JSON.
#include "cli/ReadCommand.h"

#include "cli/Cli.h"
#include "module/ModuleSettings.h"
#include "protocol/Codings.h"

namespace tq70::cli {
namespace {

using module::ModuleClient;
using Module1::Coding;
constexpr int kChannels = module::kChannels;

// A register's value in JSON: degrees (null for a fault), the parity key, stop bits as a
// number, the rate or the type letter (null for a code without one), else the number.
json JsonOf(Coding coding, std::uint16_t word) {
  const auto tenths = static_cast<std::int16_t>(word);
  switch (coding) {
    case Coding::Temperature: return Temperature(tenths);
    case Coding::Offset: return *module::Degrees(tenths, false);
    case Coding::Type: {
      const auto letter = Module1::SensorTypeLetter(word);
      return letter ? json(std::string(1, *letter)) : json();
    }
    case Coding::Baud: return Baud(word);
    case Coding::Parity: return ParityKey(word);
    case Coding::Stop: return StopBits(word);
    case Coding::Number: break;
  }
  return word;
}

// "module-temp" -> "module_temp"; the station register's key leaves "station" to the
// station that answered.
std::string JsonKey(std::string_view name) {
  if (name == "station") return "station_register";
  std::string key(name);
  for (char& c : key) c = c == '-' ? '_' : c;
  return key;
}

}  // namespace

void ReadNamed(ModuleClient& client, const Module1::RequestRow& row, json& out, std::string& plain) {
  const std::vector<std::uint16_t> words = client.ReadWords(row.kind, row.channel);
  const std::string key = JsonKey(row.name);
  if (row.count == 1) {
    out[key] = JsonOf(row.coding, words.at(0));
    plain += module::ValueText(row.coding, words.at(0)) + "\n";
    return;
  }
  json list = json::array();
  for (std::size_t i = 0; i < words.size(); ++i) {
    list.push_back(JsonOf(row.coding, words[i]));
    plain += "CH" + std::to_string(i + 1) + "\t" + module::ValueText(row.coding, words[i]) + "\n";
  }
  out[key] = list;
}

int Program::Read(const std::string& what) {
  const SerialLine line = Line();
  ModuleClient& c = NewSession(true).Client(line);
  json out;
  std::string plain;
  // "station" is the address that answered, in every command; the station register's
  // value (the address the module takes at its next restart) is "station_register".
  out["station"] = nullptr;  // the first key of every object, filled from the answer at the end
  if (const Module1::RequestRow* row = Module1::NamedRead(what)) {
    ReadNamed(c, *row, out, plain);
  } else {  // all
    const module::ModuleConfig config = c.ReadConfig();
    const module::ModuleInfo info = c.ReadInfo();
    const auto temperatures = c.ReadTemps();
    json temps = json::array();
    for (const std::int16_t t : temperatures) temps.push_back(Temperature(t));
    out["temps"] = temps;
    json offsets = json::array(), types = json::array();
    for (std::size_t i = 0; i < kChannels; ++i) {
      offsets.push_back(JsonOf(Coding::Offset, static_cast<std::uint16_t>(config.offsets[i])));
      types.push_back(JsonOf(Coding::Type, config.types[i]));
    }
    out["offsets"] = offsets;
    out["types"] = types;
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
