/*
 * Turns the command-line arguments into Options in two phases. CLI11 only collects each flag's raw
 * text, and ParseOptions then checks the given flags one at a time in a fixed order, keeping only
 * the first error message. Station lists, fault channels, sensor errors and temperatures each have
 * a small parser, and all of them rest on whole-text std::from_chars, so trailing characters are
 * refused. ApplyFlags later lays the given flags over settings from elsewhere, and FaultsOf merges
 * the faults given for every module with those given for one station.
 */
#include "Options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace tq70::sim {
namespace {

// Accepts only a whole base-10 integer: "12" gives 12, "-3" gives -3, and "12x", " 12" or an
// out-of-range number give nothing, because from_chars skips no spaces and must consume every
// character.
std::optional<long> Number(const std::string& text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A finite decimal in degrees ("1.3", "-0.8"), whole text.
std::optional<double> Degrees(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars for double also parses "inf" and "nan", so the isfinite check is what refuses them.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Checks one numeric flag; the message says what is allowed.
std::string Code(const std::string& flag, const std::string& text, long min, long max, const char* allowed,
                 std::optional<std::uint16_t>& target) {
  const auto value = Number(text);
  // A value that does not parse and one out of range get the same message. On refusal target is
  // left untouched, so an optional that was never set stays empty.
  if (!value || *value < min || *value > max) return flag + " takes " + allowed + ", not \"" + text + "\"";
  target = static_cast<std::uint16_t>(*value);
  return {};
}

std::string Temperature(const std::string& flag, const std::string& text, double min, double max,
                        const char* allowed, std::optional<double>& target) {
  const auto value = Degrees(text);
  if (!value || *value < min || *value > max) return flag + " takes " + allowed + ", not \"" + text + "\"";
  target = *value;
  return {};
}

// "CH:DELTA", e.g. "2:1.3": channel 2 reads 1.3 degrees high.
std::string SensorError(const std::string& text, std::array<double, kChannels>& errors) {
  const std::string refusal =
      "--sensor-error takes CH:DELTA, a channel from 1 to 8 and degrees (e.g. 2:1.3), not \"" + text + "\"";
  const auto colon = text.find(':');
  if (colon == std::string::npos) return refusal;
  // The text before the colon is the channel; e.g. "2:1.3" gives channel 2 and delta 1.3, stored
  // at index 1.
  const auto channel = Number(text.substr(0, colon));
  // A missing or unreadable delta becomes NaN, and !(fabs(NaN) <= 1000) is true, so it falls into
  // the same refusal as a delta beyond 1000 degrees.
  const double delta = Degrees(text.substr(colon + 1)).value_or(NAN);
  if (!channel || *channel < 1 || *channel > kChannels || !(std::fabs(delta) <= 1000)) return refusal;
  errors[static_cast<std::size_t>(*channel - 1)] = delta;
  return {};
}

// "CH" (every module) or "S:CH" (the module at station S).
std::string Fault(const std::string& text, Options& o) {
  const auto colon = text.find(':');
  std::optional<std::uint16_t> station, channel;
  // Without a colon the whole text is the channel; with one, only the part after it is.
  const std::string channelText = colon == std::string::npos ? text : text.substr(colon + 1);
  // The channel is checked before the station, so a text with both wrong reports the channel.
  std::string error = Code("--fault", channelText, 1, kChannels, "a channel from 1 to 8 (or S:CH)", channel);
  if (error.empty() && colon != std::string::npos)
    error = Code("--fault", text.substr(0, colon), 1, kMaxStation, "S:CH with a station from 1 to 247", station);
  // Past this point channel is always set, and station is set only when a colon was present, which
  // chooses between the per-station map and the all-modules set; e.g. "3:2" sets bit 1 of
  // stationFaults[3].
  if (!error.empty()) return error;
  (station ? o.stationFaults[*station] : o.faults).set(static_cast<std::size_t>(*channel - 1));
  return {};
}

// The first flag named in a CLI11 message ("--state: 1 required TEXT missing").
std::string FlagOf(const std::string& message) { return message.substr(0, message.find(':')); }

}  // namespace

// Every step below runs only while error is still empty, so the caller receives the first problem
// found, in the order the flags are checked here.
ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  CLI::App app;
  app.set_help_flag();  // --help is ours, so that it is never an error
  // Unknown arguments are kept instead of thrown, so that the check after parsing can name the
  // first one in the simulator's own wording.
  app.allow_extras();
  std::string address, baud, parity, stop, truth, noise, stations;
  std::vector<std::string> faults, sensorErrors;
  app.add_flag("-h,--help", o.help);
  app.add_flag("--version", o.version);
  app.add_flag("-v,--verbose", o.verbose);
  app.add_option("--address", address);
  app.add_option("--baud", baud);
  app.add_option("--parity", parity);
  app.add_option("--stop", stop);
  app.add_option("--fault", faults)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--stations", stations);
  app.add_option("--state", o.statePath);
  app.add_option("--link", o.linkPath);
  app.add_option("--device", o.devicePath);
  app.add_option("--truth", truth);
  app.add_option("--sensor-error", sensorErrors)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--noise", noise);
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& e) {
    // An ArgumentMismatch is a flag given without its value; its message begins with the flag
    // name, which FlagOf cuts off at the first colon.
    parsed.error = FlagOf(e.what()) + " needs a value";
    return parsed;
  } catch (const CLI::ParseError& e) {
    parsed.error = e.what();
    return parsed;
  }
  // Anything CLI11 matched to no option ends up here, and only the first such argument is
  // reported.
  if (const auto extras = app.remaining(); !extras.empty()) {
    parsed.error = "unknown argument \"" + extras.front() + "\"";
    return parsed;
  }

  // count is above zero only when the flag appeared on the command line, which tells an absent
  // flag apart from one given with an empty value.
  const auto given = [&](const char* flag) { return app.count(flag) > 0; };
  auto& error = parsed.error;
  if (given("--address")) error = Code("--address", address, 1, kMaxStation, "a station address from 1 to 247", o.address);
  // Baud codes start at 2, and the highest code accepted is the last index of kBaudRates, so the
  // range follows that table.
  if (error.empty() && given("--baud"))
    error = Code("--baud", baud, 2, static_cast<long>(kBaudRates.size()) - 1,
                 "a baud code from 2 to 11 (2 1200, 3 2400, 4 4800, 5 9600, 6 19200, 7 38400, "
                 "8 43000, 9 56000, 10 57600, 11 115200)",
                 o.baudCode);
  if (error.empty() && given("--parity"))
    error = Code("--parity", parity, 0, kParityCodes - 1, "a parity code: 0 none, 1 odd, 2 even", o.parityCode);
  if (error.empty() && given("--stop"))
    error = Code("--stop", stop, 0, kStopCodes - 1, "a stop-bit code: 0 for 1, 1 for 1.5, 2 for 2", o.stopCode);
  // Each --fault is parsed in the order given; once one is refused, the rest are skipped because
  // error is no longer empty.
  for (const std::string& f : faults)
    if (error.empty()) error = Fault(f, o);
  if (error.empty() && given("--stations")) {
    o.stations = ParseStationList(stations, error);
    // --stations and --address exclude each other, but this is checked only after the list itself
    // has parsed.
    if (error.empty() && given("--address")) error = "give either --address or --stations, not both";
  }
  // A per-station fault must name a served station: without --stations that is --address, or 1
  // when no address was given; e.g. --fault 3:2 with --stations 1-2 is refused.
  for (const auto& [station, channels] : o.stationFaults) {
    const bool onTheLine = o.stations.empty() ? station == o.address.value_or(1)
                                              : std::find(o.stations.begin(), o.stations.end(), station) != o.stations.end();
    if (error.empty() && !onTheLine)
      error = "--fault " + std::to_string(station) + ":CH names a station the simulator does not serve";
  }
  if (error.empty() && given("--truth"))
    error = Temperature("--truth", truth, -270, 1800, "degrees from -270 to 1800", o.probes.truth);
  // Each --sensor-error writes its own channel; a later one for the same channel overwrites the
  // earlier.
  for (const std::string& s : sensorErrors) {
    if (!error.empty()) break;
    error = SensorError(s, o.probes.error);
  }
  if (error.empty() && given("--noise"))
    error = Temperature("--noise", noise, 0, 100, "degrees from 0 to 100", o.probes.noise);
  // These three flags take any text, so a flag given with an empty path is their only refusal.
  const std::pair<const char*, const std::string*> paths[] = {
      {"--state", &o.statePath}, {"--link", &o.linkPath}, {"--device", &o.devicePath}};
  for (const auto& [flag, path] : paths)
    if (error.empty() && given(flag) && path->empty()) error = std::string(flag) + " needs a path";
  // Help and version need no line. Otherwise exactly one of the two paths must be set, and both
  // empty or both set are refused alike.
  if (error.empty() && !o.help && !o.version && o.linkPath.empty() == o.devicePath.empty())
    error = "give exactly one of --link PATH and --device PATH";
  return parsed;
}
std::string UsageText(const std::string& program) {
  return "Usage: " + program +
         " (--link PATH | --device PATH) [options]\n"
         "Simulates a TQ70 eight-channel thermocouple module, a Modbus RTU slave\n"
         "(functions 03, 06 and 16), on a serial line.\n"
         "\n"
         "  --link PATH     create a pseudo-terminal and a symbolic link PATH to it;\n"
         "                  open PATH as the serial port (an old link there is replaced)\n"
         "  --device PATH   serve an existing serial device, set to the module's line\n"
         "  --address N     station address, 1..247 (default 1)\n"
         "  --baud CODE     2 1200, 3 2400, 4 4800, 5 9600, 6 19200, 7 38400, 8 43000,\n"
         "                  9 56000, 10 57600, 11 115200 (default 5)\n"
         "  --parity CODE   0 none, 1 odd, 2 even (default 0)\n"
         "  --stop CODE     0 one stop bit, 1 one and a half, 2 two (default 0)\n"
         "  --stations LIST serve several modules on the line, one at each station of\n"
         "                  LIST (1,2,5 or 1-12); each answers only its own station, and\n"
         "                  a request to station 0 gets their colliding replies\n"
         "  --fault N       channel N (1..8) reads as a sensor fault, F8 00; repeatable;\n"
         "                  S:N for the module at station S only\n"
         "  --truth T       every channel's thermocouple holds T degrees, steady (for\n"
         "                  calibration; without it the channels swing slowly)\n"
         "  --sensor-error CH:DELTA\n"
         "                  channel CH reads DELTA degrees off the truth; repeatable\n"
         "  --noise D       uniform noise of +-D degrees on every channel (default 0.2)\n"
         "  --state FILE    keep the settings (address, line, offsets, types) in FILE\n"
         "                  across runs; flags given here win over the file\n"
         "  --verbose       log every frame received and sent, in hex, to stderr\n"
         "  --help          show this text\n"
         "  --version       show the version\n"
         "\n"
         "The module answers its own station and station 0. Address, baud, parity and\n"
         "stop-bit writes are stored at once and read back, but the line keeps the old\n"
         "settings until the restart code is written to register 0x0025. A request\n"
         "sent at other line settings than the module's gets no answer.\n";
}

// Only flags that were given replace fields, and each absent optional keeps the incoming value, so
// whatever came before shows through.
ModuleSettings ApplyFlags(ModuleSettings settings, const Options& options) {
  if (options.address) settings.address = *options.address;
  if (options.baudCode) settings.line.baudCode = *options.baudCode;
  if (options.parityCode) settings.line.parityCode = *options.parityCode;
  if (options.stopCode) settings.line.stopCode = *options.stopCode;
  return settings;
}

// Splits the text at commas, and each piece is a single station or a FIRST-LAST range; e.g.
// "1-3,7" gives 1, 2, 3, 7.
std::vector<std::uint16_t> ParseStationList(const std::string& text, std::string& error) {
  std::vector<std::uint16_t> list;
  const std::string refusal = "--stations takes stations from 1 to 247 like 1,2,5 or 1-12, not \"" + text + "\"";
  std::size_t start = 0;
  do {
    // find returns npos for the last piece, and min clamps that to the text's end, so the piece
    // runs to the end.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string piece = text.substr(start, comma - start);
    const std::size_t dash = piece.find('-');
    const auto first = Number(piece.substr(0, dash));
    // Without a dash both ends are the same number, so "5" gives the range 5..5.
    const auto last = dash == std::string::npos ? first : Number(piece.substr(dash + 1));
    // An empty piece, as in "1,,2", a trailing comma or empty text, fails Number and refuses the
    // whole list, as does a reversed range like "5-3" or a piece starting with a dash.
    if (!first || !last || *first < 1 || *last > kMaxStation || *first > *last) {
      error = refusal;
      return {};
    }
    for (long s = *first; s <= *last; ++s) {
      // Duplicates are caught across pieces too: "1-3,2" is refused and names station 2.
      if (std::find(list.begin(), list.end(), s) != list.end()) {
        error = "--stations names station " + std::to_string(s) + " twice";
        return {};
      }
      list.push_back(static_cast<std::uint16_t>(s));
    }
    start = comma + 1;
  } while (start <= text.size());
  return list;
}

// The union of the all-modules set and this station's own set; a station without an entry in the
// map adds nothing.
std::bitset<kChannels> FaultsOf(const Options& options, std::uint16_t station) {
  const auto own = options.stationFaults.find(station);
  return options.faults | (own == options.stationFaults.end() ? std::bitset<kChannels>{} : own->second);
}

}  // namespace tq70::sim
