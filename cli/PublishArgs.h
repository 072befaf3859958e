#pragma once
// tq70ctl publish: its options as typed, and the command. The gateway itself is
// gateway/ (not in the Windows build, where publish says it is absent).
#include <map>
#include <set>
#include <string>

namespace CLI {
class App;
}

namespace tq70::cli {

struct Options;

struct PublishArgs {
  std::string config;                         // --config FILE
  std::map<std::string, std::string> values;  // publish's own options by their file key, as typed
  bool haDiscovery = false;
  bool noTlsVerify = false;
  std::set<std::string> lineGiven;            // the line options on the command line ("--baud")
};

// Adds the publish command and its options to the command line.
CLI::App* AddPublishCommand(CLI::App& app, PublishArgs& args);
// Runs the gateway until SIGTERM or Ctrl+C; the exit code.
int Publish(const Options& options, const PublishArgs& args);

// tq70ctl's line options that a configuration file may also give.
inline const char* const kPublishLineOptions[] = {"--port", "--baud", "--parity", "--stop", "--timeout", "--retries"};

}  // namespace tq70::cli
