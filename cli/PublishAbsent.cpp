// The Windows build has no MQTT gateway (no libmosquitto for it): publish says so.
#include <CLI/CLI.hpp>

#include "cli/Program.h"
#include "cli/PublishArgs.h"

namespace tq70::cli {

CLI::App* AddPublishCommand(CLI::App& app, PublishArgs&) {
  CLI::App* publish = app.add_subcommand("publish", "the MQTT gateway (absent from this build: run it on Linux)");
  publish->fallthrough(false);  // its options, whatever they are, stay with it: the command is refused as absent
  publish->allow_extras();
  return publish;
}

int Publish(const Options&, const PublishArgs&) {
  throw UsageError("publish: this build of tq70ctl has no MQTT gateway; run tq70ctl publish on Linux");
}

}  // namespace tq70::cli
