// tq70-sim: a simulated TQ70 module on a pseudo-terminal or a serial device.
#include <csignal>
#include <cstdio>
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

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked poll returns and the loop sees the request
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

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
    return 2;
  }
  const Options& options = parsed.options;
  if (options.help) {
    std::fputs(UsageText("tq70-sim").c_str(), stdout);
    return 0;
  }
  const Log log(options.verbose);

  ModuleSettings settings;
  bool stateWritable = false;
  std::optional<ModuleSettings> saved;  // what the state file holds, when known
  if (!options.statePath.empty()) {
    StateLoad load = LoadState(options.statePath, settings);
    for (const std::string& warning : load.warnings) log.Note("warning: " + warning);
    settings = load.settings;
    stateWritable = load.writable;
    if (load.warnings.empty()) saved = load.settings;
  }
  SimModule module(ApplyFlags(settings, options), options.faults, RandomSeed(), options.probes);

  // Writes the state file whenever the stored settings differ from what it holds.
  auto persist = [&] {
    if (!stateWritable || saved == module.Stored()) return;
    if (const std::string error = SaveState(options.statePath, module.Stored()); !error.empty()) {
      log.Note("warning: settings not saved: " + error);
      return;
    }
    saved = module.Stored();
  };
  persist();

  InstallSignalHandlers();
  std::string error;
  const LineParams line = ToLineParams(module.ActiveLine());
  const auto serial = options.linkPath.empty() ? SerialLine::OpenDevice(options.devicePath, line, error)
                                               : SerialLine::CreatePty(options.linkPath, line, error);
  if (!serial) {
    log.Note(error);
    return 1;
  }
  const auto server = ModbusServer::Create(module, *serial, log, persist, error);
  if (!server) {
    log.Note(error);
    return 1;
  }
  const int result = server->Run(stopRequested);
  const auto& count = server->Count();
  log.Note("stopped: " + std::to_string(count.served) + " requests served, " +
           std::to_string(count.badFrames) + " bad frames, " + std::to_string(count.wrongLine) +
           " at wrong line settings, " + std::to_string(count.otherStation) + " for other stations");
  return result;
}
