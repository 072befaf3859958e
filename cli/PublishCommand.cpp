// publish: the MQTT gateway (docs/mqtt.md). The settings come from --config FILE and the
// options, the options overriding the file; a faulty file or option is refused with every
// problem listed and nothing started. Then gateway::Gateway runs until SIGTERM or Ctrl+C.
#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "cli/Cli.h"
#include "cli/Program.h"
#include "cli/PublishArgs.h"
#include "core/WallClock.h"
#include "gateway/Gateway.h"
#include "gateway/GatewayConfig.h"
#include "gateway/MosquittoClient.h"
#include "gateway/Payload.h"
#include "module/TextFile.h"
#include "settings/PortMapFile.h"

namespace tq70::cli {
namespace {

using gateway::SettingProblem;
using gateway::Settings;

constexpr std::size_t kConfigSizeLimit = 1 << 16;

// The line's settings tq70ctl takes by default, beneath the file.
Settings LineDefaults(const Options& o) {
  Settings s;
  s.port = o.port;
  s.baud = o.baud;
  s.parity = o.parity;
  s.stop = o.stop;
  s.timeout = o.timeoutMs;
  s.retries = o.retries;
  return s;
}

// The options given on the command line, as settings; their problems in `problems`.
Settings GivenOptions(const Options& o, const PublishArgs& args, std::vector<SettingProblem>& problems) {
  Settings s;
  const auto& given = args.lineGiven;
  if (given.count("--port")) s.port = o.port;
  if (given.count("--baud")) s.baud = o.baud;
  if (given.count("--parity")) s.parity = o.parity;
  if (given.count("--stop")) s.stop = o.stop;
  if (given.count("--timeout")) s.timeout = o.timeoutMs;
  if (given.count("--retries")) s.retries = o.retries;
  for (const auto& [key, text] : args.values)
    if (auto problem = gateway::SetFromOption(s, key, text)) problems.push_back(*problem);
  if (args.haDiscovery) s.haDiscovery = true;
  if (args.noTlsVerify) s.tlsVerify = false;
  return s;
}

// The file read and checked key by key; nothing when it cannot be read at all.
gateway::SettingsFile ReadConfigFile(const std::string& path) {
  std::string why;
  const auto text = module::ReadSmallFile(path, kConfigSizeLimit, why);
  if (!text) throw UsageError("--config " + path + ": cannot read it: " + why);
  gateway::SettingsFile file = gateway::ParseSettingsFile(*text);
  struct stat st {};
  if (file.settings.password && ::stat(path.c_str(), &st) == 0)
    if (auto refusal = gateway::ReadableByOthers(path, st.st_mode))
      file.problems.push_back({"line " + std::to_string(file.LineOf("password")), "password", *refusal});
  return file;
}

int Refuse(const Options& o, const std::string& file, const std::vector<SettingProblem>& problems) {
  json list = json::array();
  for (const SettingProblem& p : problems) {
    const bool fromFile = !file.empty() && p.where.rfind("line ", 0) == 0;
    std::cerr << "tq70ctl: " << (fromFile ? file + ": " : "") << p.Text() << "\n";
    list.push_back({{"where", fromFile ? file + ": " + p.where : p.where}, {"key", p.key}, {"what", p.what}});
  }
  return ReportFailure(o.json, "usage", "publish: the settings are refused; nothing was started", kUsage,
                       {{"problems", list}});
}

// Log lines: to the journal with their priority when systemd runs the service (it reads
// "<N>" at a line's start), else with the time.
gateway::Log MakeLog() {
  const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
  auto mutex = std::make_shared<std::mutex>();
  return [journal, mutex](gateway::LogLevel level, const std::string& text) {
    std::lock_guard lock(*mutex);
    if (journal) {
      const char* priority = level == gateway::LogLevel::Error ? "<3>" : level == gateway::LogLevel::Warning ? "<4>" : "<6>";
      std::cerr << priority << text << std::endl;
    } else {
      std::cerr << gateway::IsoTime(SystemWallMs()) << " " << text << std::endl;
    }
  };
}

}  // namespace

CLI::App* AddPublishCommand(CLI::App& app, PublishArgs& args) {
  CLI::App* publish = app.add_subcommand(
      "publish", "the MQTT gateway: poll the modules and publish each reading to a broker, kept on the disk until "
                 "the broker has it (see docs/mqtt.md; SIGTERM or Ctrl+C ends it)");
  publish->add_option("--config", args.config, "the gateway's configuration file (TOML); options override it");
  for (const gateway::KeyRow& row : gateway::Keys()) {
    const std::string key(row.name);
    if (row.lineOption || key == "password" || std::holds_alternative<std::optional<bool> Settings::*>(row.member))
      continue;
    publish->add_option(gateway::OptionName(key), args.values[key], std::string(row.help));
  }
  publish->add_flag("--ha-discovery", args.haDiscovery, "publish Home Assistant discovery configs");
  publish->add_flag("--no-tls-verify", args.noTlsVerify, "do not check the broker's certificate (mqtts; only for trials)");
  return publish;
}

namespace {

// The settings of the file under the options, checked; nothing when refused (each
// problem said, `refused` the exit code).
std::optional<gateway::GatewayConfig> Configure(const Options& o, const PublishArgs& args, int& refused) {
  gateway::SettingsFile file;
  if (!args.config.empty()) file = ReadConfigFile(args.config);
  std::vector<SettingProblem> problems = file.problems;
  PublishArgs given = args;  // CLI11 leaves an option not given empty
  for (auto it = given.values.begin(); it != given.values.end();) it = it->second.empty() ? given.values.erase(it) : std::next(it);
  const Settings options = GivenOptions(o, given, problems);
  const Settings merged = gateway::Overridden(gateway::Overridden(LineDefaults(o), file.settings), options);
  const gateway::WhereOf whereOf = [&](std::string_view key) -> std::string {
    const std::string option = gateway::OptionName(key);
    if (given.values.count(std::string(key)) || given.lineGiven.count(option)) return option;
    if (const int line = file.LineOf(key)) return "line " + std::to_string(line);
    return {};
  };
  gateway::Resolved resolved = gateway::Resolve(merged, whereOf);
  problems.insert(problems.end(), resolved.problems.begin(), resolved.problems.end());
  if (!problems.empty()) {
    refused = Refuse(o, args.config, problems);
    return std::nullopt;
  }
  return std::move(resolved.config);
}

}  // namespace

int Publish(const Options& o, const PublishArgs& args) {
  int refused = kUsage;
  const std::optional<gateway::GatewayConfig> configured = Configure(o, args, refused);
  if (!configured) return refused;
  const gateway::GatewayConfig& config = *configured;
  Options lineOptions = o;
  lineOptions.port = config.port;
  Session session(lineOptions, LoadUserPortMapFile());
  session.ResolvePort();
  gateway::Spool spool(config.spool, config.spoolMaxBytes);
  std::string why;
  if (!spool.Open(why)) return ReportFailure(o.json, "spool", why, kWriteError);

  CatchStopSignals();
  bool stopping = false;  // the pause ends a poll once; later waits (closing the port) are slept
  SteadyTickCounter ticks;
  module::Link link(session.Sio(), ticks, [&stopping](int ms) {
    if (StopRequested() && !stopping) {
      stopping = true;
      throw gateway::StopPolling();
    }
    module::SleepMs(ms);
  });
  if (o.verbose) link.SetObserver(Session::PrintFrame);
  gateway::MosquittoClient broker(config);
  gateway::Gateway gate(config, link, {session.Port(), session.PortName()}, spool, broker, MakeLog(), StopRequested);
  const gateway::GatewayCounts counts = gate.Run();
  if (o.json)
    std::cout << json{{"polls", counts.polls}, {"taken", counts.taken}, {"published", counts.published},
                      {"waiting", counts.waiting}}.dump()
              << std::endl;
  return StopRequested() ? StopExitCode() : kDone;
}

}  // namespace tq70::cli
