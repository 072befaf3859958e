#include "Options.h"

#include <charconv>

namespace tq70::sim {
namespace {

std::optional<long> Number(const std::string& text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Checks one numeric flag; the message says what is allowed.
std::string Code(const std::string& flag, const std::string& text, long min, long max, const char* allowed,
                 std::optional<std::uint16_t>& target) {
  const auto value = Number(text);
  if (!value || *value < min || *value > max) return flag + " takes " + allowed + ", not \"" + text + "\"";
  target = static_cast<std::uint16_t>(*value);
  return {};
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  for (std::size_t i = 0; i < args.size() && parsed.error.empty(); ++i) {
    std::string flag = args[i];
    std::optional<std::string> inlineValue;
    if (const auto equals = flag.find('='); flag.rfind("--", 0) == 0 && equals != std::string::npos) {
      inlineValue = flag.substr(equals + 1);
      flag.resize(equals);
    }
    if (flag == "--help" || flag == "-h") {
      o.help = true;
      continue;
    }
    if (flag == "--verbose" || flag == "-v") {
      o.verbose = true;
      continue;
    }
    static const std::vector<std::string> kWithValue{"--address", "--baud",  "--parity", "--stop",
                                                     "--fault",   "--state", "--link",   "--device"};
    bool known = false;
    for (const auto& name : kWithValue) known = known || name == flag;
    if (!known) {
      parsed.error = "unknown argument \"" + args[i] + "\"";
      break;
    }
    if (!inlineValue && i + 1 >= args.size()) {
      parsed.error = flag + " needs a value";
      break;
    }
    const std::string value = inlineValue ? *inlineValue : args[++i];
    if (flag == "--address") {
      parsed.error = Code(flag, value, 1, kMaxStation, "a station address from 1 to 247", o.address);
    } else if (flag == "--baud") {
      parsed.error = Code(flag, value, 2, static_cast<long>(kBaudRates.size()) - 1,
                          "a baud code from 2 to 11 (2 1200, 3 2400, 4 4800, 5 9600, 6 19200, 7 38400, "
                          "8 43000, 9 56000, 10 57600, 11 115200)",
                          o.baudCode);
    } else if (flag == "--parity") {
      parsed.error =
          Code(flag, value, 0, kParityCodes - 1, "a parity code: 0 none, 1 odd, 2 even", o.parityCode);
    } else if (flag == "--stop") {
      parsed.error =
          Code(flag, value, 0, kStopCodes - 1, "a stop-bit code: 0 for 1, 1 for 1.5, 2 for 2", o.stopCode);
    } else if (flag == "--fault") {
      std::optional<std::uint16_t> channel;
      parsed.error = Code(flag, value, 1, kChannels, "a channel from 1 to 8", channel);
      if (channel) o.faults.set(static_cast<std::size_t>(*channel - 1));
    } else if (value.empty()) {
      parsed.error = flag + " needs a path";
    } else if (flag == "--state") {
      o.statePath = value;
    } else if (flag == "--link") {
      o.linkPath = value;
    } else {
      o.devicePath = value;
    }
  }
  if (parsed.error.empty() && !o.help && o.linkPath.empty() == o.devicePath.empty())
    parsed.error = "give exactly one of --link PATH and --device PATH";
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
         "  --fault N       channel N (1..8) reads as a sensor fault, F8 00; repeatable\n"
         "  --state FILE    keep the settings (address, line, offsets, types) in FILE\n"
         "                  across runs; flags given here win over the file\n"
         "  --verbose       log every frame received and sent, in hex, to stderr\n"
         "  --help          show this text\n"
         "\n"
         "The module answers its own station and station 0. Address, baud, parity and\n"
         "stop-bit writes are stored at once and read back, but the line keeps the old\n"
         "settings until the restart code is written to register 0x0025. A request\n"
         "sent at other line settings than the module's gets no answer.\n";
}

ModuleSettings ApplyFlags(ModuleSettings settings, const Options& options) {
  if (options.address) settings.address = *options.address;
  if (options.baudCode) settings.line.baudCode = *options.baudCode;
  if (options.parityCode) settings.line.parityCode = *options.parityCode;
  if (options.stopCode) settings.line.stopCode = *options.stopCode;
  return settings;
}

}  // namespace tq70::sim
