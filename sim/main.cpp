// tq70-sim: simulated TQ70 modules on a pseudo-terminal or a serial device.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Log.h"
#include "ModbusServer.h"
#include "Options.h"
#include "SerialLine.h"
#include "SimModule.h"
#include "StateFile.h"
#include "tq70_build_config.h"

namespace {

// Set only by the signal handler and read by the server's Run loop; volatile sig_atomic_t keeps
// that write visible there.
volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked poll returns and the loop sees the request
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // With SIGPIPE ignored, writing to a line whose other end has gone fails with an error instead
  // of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
}

// Joins two draws into 64 bits, the first shifted into the high half. Each module gets its own
// seed, so readings and identifiers differ between modules.
std::uint64_t RandomSeed() {
  std::random_device device;
  return static_cast<std::uint64_t>(device()) << 32 | device();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tq70::sim;
  const ParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "tq70-sim: %s\nTry 'tq70-sim --help' for the options.\n", parsed.error.c_str());
    // A bad command line exits with 2; a failed line or server setup exits with 1.
    return 2;
  }
  const Options& options = parsed.options;
  if (options.help) {
    std::fputs(UsageText("tq70-sim").c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("tq70-sim %s\n", tq70::build::kVersion);
    return 0;
  }
  const Log log(options.verbose);

  // One module at --address, or one at each station of --stations, each with its own
  // section of the state file.
  const bool bus = !options.stations.empty();
  // Without --stations there is one module, at --address or station 1.
  const std::vector<std::uint16_t> slots = bus ? options.stations : std::vector<std::uint16_t>{options.address.value_or(1)};
  std::vector<SimModule> modules;
  std::vector<std::string> warned;
  bool stateWritable = !options.statePath.empty();
  for (const std::uint16_t slot : slots) {
    ModuleSettings settings;
    if (bus) settings.address = slot;
    if (!options.statePath.empty()) {
      // In bus mode each module reads only its own section, starting from defaults whose address
      // is its station.
      StateLoad load = LoadState(options.statePath, settings, bus ? SectionName(slot) : std::string());
      for (const std::string& warning : load.warnings)
        if (std::find(warned.begin(), warned.end(), warning) == warned.end()) {
          log.Note("warning: " + warning);
          warned.push_back(warning);  // a missing file is said once, not per module
        }
      settings = load.settings;
      // One unreadable or foreign load stops all saving, because the file is written as a whole.
      stateWritable = stateWritable && load.writable;
    }
    modules.emplace_back(ApplyFlags(settings, options), FaultsOf(options, slot), RandomSeed(), options.probes);
  }

  // Writes the state file whenever the stored settings differ from what it holds.
  std::string saved;
  if (stateWritable) {
    std::ifstream file(options.statePath, std::ios::binary);
    // Holds the file's current text, so the first persist does not rewrite a file that already
    // matches.
    saved.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // Called once here and handed to the server. It rebuilds the text from each module's stored
  // settings and writes only when that text differs from what was last written. After a failed
  // save, saved stays unchanged, so the next call tries again.
  auto persist = [&] {
    if (!stateWritable) return;
    std::vector<std::pair<std::uint16_t, ModuleSettings>> entries;
    for (std::size_t i = 0; i < modules.size(); ++i) entries.emplace_back(slots[i], modules[i].Stored());
    // Single-module mode has exactly one entry, written without a section header.
    const std::string text = bus ? FormatBusState(entries) : FormatState(entries.front().second);
    if (text == saved) return;
    if (const std::string error = SaveStateText(options.statePath, text); !error.empty()) {
      log.Note("warning: settings not saved: " + error);
      return;
    }
    saved = text;
  };
  persist();

  InstallSignalHandlers();
  std::string error;
  // All modules share one line, opened at the first module's active settings.
  const LineParams line = ToLineParams(modules.front().ActiveLine());
  // An empty link path means a serial device; otherwise a pseudo-terminal is created behind the
  // link.
  const auto serial = options.linkPath.empty() ? SerialLine::OpenDevice(options.devicePath, line, error)
                                               : SerialLine::CreatePty(options.linkPath, line, error);
  if (!serial) {
    log.Note(error);
    return 1;
  }
  const auto server = ModbusServer::Create(modules, *serial, log, persist, error);
  if (!server) {
    log.Note(error);
    return 1;
  }
  const int result = server->Run(stopRequested);
  const auto& count = server->Count();
  log.Note("stopped: " + std::to_string(count.served) + " requests served, " +
           std::to_string(count.badFrames) + " bad frames, " + std::to_string(count.wrongLine) +
           " at wrong line settings, " + std::to_string(count.otherStation) + " for other stations" +
           (bus ? ", " + std::to_string(count.collisions) + " collisions" : std::string()));
  return result;
}
