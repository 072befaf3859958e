#pragma once
// The options of listen and of --capture, registered on the command line by Cli.cpp.
namespace CLI {
class App;
}

namespace tq70::cli {

struct Options;
struct ListenArgs;

// --capture FILE and its limits, for every command.
void AddCaptureOptions(CLI::App& app, Options& o);
// The listen command and its options.
CLI::App* AddListenCommand(CLI::App& app, ListenArgs& args);

}  // namespace tq70::cli
