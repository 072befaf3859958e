/*
 * Builds the tq70ctl command line with CLI11 and runs the one command it names. The shared line
 * options write into Options; each subcommand and its arguments are registered into a Commands
 * struct. Run first pre-scans the raw arguments: it notes --json so that even a usage error prints
 * as JSON, marks everything after "set" as positional values, refuses an unknown first word, and
 * reverses the vector for CLI11. After the parse it records which line options were given
 * explicitly. It then dispatches to Program, mapping each exception type to its exit code and
 * report.
 */
#include "cli/Cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iterator>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "cli/ListenOptions.h"
#include "cli/Program.h"
#include "cli/PublishArgs.h"
#include "cli/RecordPdfOutput.h"
#include "module/ModuleSettings.h"
#include "protocol/RegisterMap.h"
#include "protocol/ReplyFrame.h"
#include "serial/PortMap.h"
#include "settings/PortMapFile.h"
#include "tq70_build_config.h"

namespace tq70::cli {

using module::ModuleError;

namespace {

// What the command line holds besides the options of the line: the command given and its
// own arguments.
struct Commands {
  // Each CLI::App pointer is filled in by AddModuleCommands, AddCommissioningCommands or Run, and
  // RunCommand tests which one was parsed. The remaining fields receive the parsed arguments of
  // their subcommand. --stations is shared by read, apply and log; only the one command given
  // reads it.
  CLI::App* ports = nullptr;
  CLI::App* detect = nullptr;
  CLI::App* scan = nullptr;
  CLI::App* read = nullptr;
  CLI::App* set = nullptr;
  CLI::App* restart = nullptr;
  CLI::App* dump = nullptr;
  CLI::App* apply = nullptr;
  CLI::App* log = nullptr;
  CLI::App* calibrate = nullptr;
  CLI::App* record = nullptr;
  CLI::App* commission = nullptr;
  CLI::App* listen = nullptr;
  ListenArgs listenArgs;
  CLI::App* publish = nullptr;
  PublishArgs publishArgs;
  // scan's default range runs from 1 to the register map's last station.
  std::string stations = "1-" + std::to_string(Module1::kLastStation);
  // --stations of read, log and apply: several modules on the line, each at its own station
  // (given empty, it is refused: it does not mean "no list").
  std::optional<std::string> busStations;
  std::string readWhat;
  std::vector<std::string> setArgs;
  std::string dumpFile;
  std::string applyFile;
  bool dryRun = false;
  double interval = 1.0;
  long long count = 0;
  std::string logFile;
  bool logAppend = false, logOverwrite = false;
  CalibrateArgs calibration;
  RecordArgs recordArgs;
  CommissionArgs commissionArgs;
};

// fallthrough lets the main app's options such as --json also appear after the subcommand.
// require_subcommand(1, 1) demands exactly one command. always_capture_default makes the help show
// each option's starting value.
void AddHelpText(CLI::App& app) {
  app.fallthrough();
  app.require_subcommand(1, 1);
  app.footer(
      "Exit codes: 0 done; 1 the module refused (exception reply) or a read-back differs; 2 bad usage or a value "
      "that cannot be encoded (nothing sent); 3 no valid reply after the retries; 4 the port cannot be opened; 5 a "
      "file could not be written (log: the rows before it are kept whole, or standard output was closed); 128 + N ended by "
      "signal N (Ctrl+C 130, SIGTERM 143, a closed terminal 129) at the next wait for the module, the port released.\n"
      "With --json a failing command prints one object too: {\"error\": ..., \"failure\": ..., \"exit_code\": N}.\n"
      "COM numbers come from the console's map: " +
      PortMap::DefaultRangesText() + ", and the [Ports] overrides of " + UserSettingsFileShown() + ".");
  app.option_defaults()->always_capture_default();
}

// The options every command shares: the line, the station, the reply time, the output.
CLI::Option* AddLineOptions(CLI::App& app, Options& o) {
  // The --port option is returned so that Run can check its count after the parse. This
  // distinguishes a port given on the command line from the default left in o.port.
  auto* portOption = app.add_option("--port", o.port, "COM<n> from the console's map, or a device path");
  app.add_option("--baud", o.baud, "the PC side's rate in bits per second");
  app.add_option("--parity", o.parity, "none, odd or even")
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(module::kParityKeys), std::end(module::kParityKeys)),
                            CLI::ignore_case));
  app.add_option("--stop", o.stop, "stop bits, 1 or 2 (2 also serves a module set to 1.5)")->check(CLI::IsMember({1, 2}));
  const std::string stations = Module1::ModuleStationRange("-");
  app.add_option("--station", o.station,
                 "station address " + stations + "; 0 (the default) reaches a single module on the line, whatever its address")
      ->check([stations](const std::string& text) {
        const auto n = WholeNumber(text);
        return n && Module1::IsRequestStation(*n)
                   ? std::string()
                   : "\"" + text + "\" is not a station address " + stations + ", or 0 for the single module on the line";
      });
  app.add_option("--timeout", o.timeoutMs, "milliseconds to wait for each reply")->check(CLI::Range(1, 60000));
  app.add_option("--retries", o.retries, "times a request is sent again when no reply comes")->check(CLI::Range(0, 20));
  app.add_flag("--json", o.json, "print one JSON object per command");
  app.add_flag("--verbose", o.verbose, "print every frame sent and received, in hex, on standard error");
  app.set_version_flag("--version", std::string("tq70ctl ") + build::kVersion);
  return portOption;
}

// read's choices: the register map's reads by name, then all of them.
std::vector<std::string> ReadChoices() {
  const std::vector<std::string_view> names = Module1::ReadNames();
  std::vector<std::string> choices(names.begin(), names.end());
  choices.push_back("all");
  return choices;
}

void AddModuleCommands(CLI::App& app, Commands& c) {
  c.ports = app.add_subcommand("ports", "COM numbers with their paths and whether they open");
  c.detect = app.add_subcommand(
      "detect", "find the port and rate of a module, as the console's detection does (only on --port when given)");
  c.scan = app.add_subcommand("scan", "which stations answer on this line, with their identifiers and types");
  c.scan->add_option("--stations", c.stations, "the stations to ask: 1-247, 1,2,5 or 1-3,7")->capture_default_str();
  const std::string busHelp = "several modules on the line, each at its own station: 1,2,5, 1-12 or 1-3,7";
  c.read = app.add_subcommand("read", "read from the module");
  const std::vector<std::string> reads = ReadChoices();
  std::string readList;
  // The separator is empty before the first choice, " or " before the last, and ", " otherwise;
  // with choices a, b and all this gives "a, b or all".
  for (std::size_t i = 0; i < reads.size(); ++i) readList += (i == 0 ? "" : i + 1 == reads.size() ? " or " : ", ") + reads[i];
  c.read->add_option("what", c.readWhat, readList)->required()->check(CLI::IsMember(reads));
  c.read->add_option("--stations", c.busStations, busHelp + " (temps only)");
  c.set = app.add_subcommand("set", "write to the module and read it back:\n"
                                    "  set offset CH|all VALUE...   degrees, e.g. set offset 3 -0.5\n"
                                    "  set type CH|all LETTER...    K J R S T E B N\n"
                                    "  set station N | set baud N | set parity none|odd|even | set stop 1|1.5|2");
  c.set->add_option("args", c.setArgs, "what to set and its value(s)");
  c.restart = app.add_subcommand("restart", "write the restart code (the module then runs on its stored settings)");
  c.dump = app.add_subcommand("dump", "the module's whole configuration as a profile (JSON)");
  c.dump->add_option("-o,--output", c.dumpFile, "file to write (default: standard output)");
  c.apply = app.add_subcommand("apply", "make the module match a profile (see docs/profile.md)");
  c.apply->add_option("file", c.applyFile, "the profile")->required();
  c.apply->add_flag("--dry-run", c.dryRun, "read the module and print the writes it would send; write nothing");
  c.apply->add_option("--stations", c.busStations, busHelp + "; the profile's station is left out");
  c.log = app.add_subcommand("log", "the eight temperatures as CSV rows (Ctrl+C ends it, the file intact)");
  c.log->add_option("--interval", c.interval, "seconds between polls")->required();
  c.log->add_option("--count", c.count, "polls (rows) to write (default: until Ctrl+C)");
  c.log->add_option("--stations", c.busStations, busHelp + "; a row per module per poll");
  c.log->add_option("-o,--output", c.logFile, "CSV file to write (default: standard output); an existing one needs --append or --overwrite");
  c.log->add_flag("--append", c.logAppend, "add rows to an existing recording, under its header");
  c.log->add_flag("--overwrite", c.logOverwrite, "replace an existing file");
}

// The reference instrument and the tolerance of a record (docs/record.md).
void AddReferenceOptions(CLI::App& command, RecordArgs& r) {
  command.add_option("--reference-kind", r.referenceKind, "the reference: ice-point, dry-block, bath or thermometer");
  command.add_option("--reference-name", r.referenceName, "the reference instrument's name (maker and model)");
  command.add_option("--reference-serial", r.referenceSerial, "the reference instrument's serial number");
  command.add_option("--reference-due", r.referenceDue, "the date the reference's own calibration is due, YYYY-MM-DD");
  command.add_option("--reference-uncertainty", r.referenceUncertainty, "the reference's stated uncertainty, ± degrees");
  command.add_option("--tolerance", r.tolerance,
                     "what each channel is judged by: class1 or class2 (IEC 60584-1, for the channel's type) or ±X degrees")
      ->capture_default_str();
}

void AddCommissioningCommands(CLI::App& app, Commands& c) {
  CalibrateArgs& calibration = c.calibration;
  c.calibrate = app.add_subcommand("calibrate", "set each channel's offset against a reference temperature (a bath "
                                                "or a calibrator): read, average, write, read back, check");
  c.calibrate->add_option("--ref", calibration.reference, "the reference temperature in degrees, for every chosen channel");
  c.calibrate->add_option("--ref-channel", calibration.channelReferences, "CH=T: channel CH's own reference (repeatable)");
  c.calibrate->add_option("--channels", calibration.channels, "the channels in the reference: all, 1,2,5 or 1-4")
      ->capture_default_str();
  c.calibrate->add_option("--samples", calibration.samples, "readings averaged")->capture_default_str();
  c.calibrate->add_option("--interval", calibration.intervalS, "seconds between readings")->capture_default_str();
  c.calibrate->add_option("--max-spread", calibration.maxSpread,
                          "degrees the readings of a channel may spread (highest - lowest) to count as settled")
      ->capture_default_str();
  c.calibrate->add_flag("--dry-run", calibration.dryRun, "read and propose; write nothing");
  // Without PDF support, the help of --record and record says that only JSON is written, with
  // kRecordPdfAbsent as the reason.
  const std::string recordAbsent = kHasRecordPdf ? "" : std::string(" (JSON only: ") + kRecordPdfAbsent + ")";
  c.calibrate->add_option("--record", c.recordArgs.file, "also write the commissioning record, with the calibration, to FILE.pdf and FILE.json" + recordAbsent);
  c.record = app.add_subcommand("record", "the module's commissioning record: FILE.pdf for people, FILE.json beside it" + recordAbsent);
  c.record->add_option("-o,--output", c.recordArgs.file, "the PDF to write; the JSON goes beside it")->required();
  CommissionArgs& commission = c.commissionArgs;
  c.commission = app.add_subcommand(
      "commission", "new modules one after another: each found at its factory settings (station 1 or --station, at "
                    "--baud/--parity/--stop) gets the profile with the next station, is checked, calibrated when asked "
                    "and recorded in DIR/station-NN-IDxxxxx.pdf and .json");
  c.commission->add_option("--profile", commission.profile, "the profile every module gets")->required();
  c.commission->add_option("--stations", commission.stations, "range A-B: the stations given in turn")->required();
  c.commission->add_option("--calibrate-ref", commission.calibrateRef,
                           "calibrate all eight channels against this reference temperature");
  c.commission->add_option("--record-dir", commission.recordDir, "the folder the records go to")->required();
  // --operator, --note and --overwrite are registered on all three commands but target the same
  // RecordArgs fields, so whichever command is given fills them alike.
  for (auto* command : {c.calibrate, c.record, c.commission}) {
    command->add_option("--operator", c.recordArgs.operatorName, "who commissioned the module (in the record)");
    command->add_option("--note", c.recordArgs.note, "a free note for the record");
    command->add_flag("--overwrite", c.recordArgs.overwrite, "replace existing record files");
    AddReferenceOptions(*command, c.recordArgs);
  }
}

// The arguments as CLI11 takes them: everything after "set" marked as values (a negative
// offset would read as an option), last first. A first word that is no command is
// refused here, with the list of commands.
std::optional<int> PrepareArguments(const CLI::App& app, std::vector<std::string>& args, bool jsonAsked) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only these options are skipped with their value. An option outside this list placed before
    // the command would leave its value to be checked as a command name.
    const bool takesValue = a == "--port" || a == "--baud" || a == "--parity" || a == "--stop" || a == "--station" ||
                            a == "--timeout" || a == "--retries" || a == "--capture" || a == "--capture-limit-mb" ||
                            a == "--capture-limit-s";
    if (takesValue) {
      ++i;
    } else if (a == "set") {
      // Inserting "--" after set makes CLI11 take the rest as positionals. For example, "set
      // offset 3 -0.5" keeps "-0.5" as a value rather than an option.
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, "--");
      break;
    } else if (a.rfind("-", 0) != 0) {
      bool known = false;
      std::string names;
      for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        known = known || sub->get_name() == a;
        names += (names.empty() ? "" : ", ") + sub->get_name();
      }
      if (!known)
        return ReportFailure(jsonAsked, "usage",
                             "\"" + a + "\" is not a command (" + names + "); nothing sent", kUsage);
      break;  // the command
    }
  }
  std::reverse(args.begin(), args.end());  // CLI11 takes the arguments last first
  return std::nullopt;
}

// The set arguments are taken as they are (negative offsets look like options); --json
// and --verbose may still follow them.
std::vector<std::string> SetValues(const std::vector<std::string>& setArgs, Options& o) {
  std::vector<std::string> values;
  for (const std::string& a : setArgs) {
    if (a == "--json") {
      o.json = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a.rfind("--", 0) == 0) {
      throw UsageError("set: " + a + ": give options before the command (tq70ctl " + a + " ... set ...)");
    } else {
      values.push_back(a);
    }
  }
  return values;
}

// Tests each subcommand pointer in turn; a CLI::App converts to true when it was parsed. With
// exactly one subcommand required, only one branch is taken. A --stations list sends read, apply
// and log to their bus versions. kUsage is returned if none matches.
int RunCommand(Program& program, Commands& c, Options& o) {
  if (*c.ports) return program.Ports();
  if (*c.detect) return program.Detect();
  if (*c.scan) return program.Scan(c.stations);
  if (*c.read) return c.busStations ? program.ReadOnStations(c.readWhat, *c.busStations) : program.Read(c.readWhat);
  if (*c.set) return program.Set(SetValues(c.setArgs, o));
  if (*c.restart) return program.Restart();
  if (*c.dump) return program.Dump(c.dumpFile);
  if (*c.apply)
    return c.busStations ? program.ApplyOnStations(c.applyFile, c.dryRun, *c.busStations)
                         : program.Apply(c.applyFile, c.dryRun);
  if (*c.log) return program.Log(c.interval, c.count, c.logFile, c.logAppend, c.logOverwrite, c.busStations);
  // A record's file is named by the option that gave it.
  if (*c.calibrate) {
    c.recordArgs.option = "--record";
    return program.Calibrate(c.calibration, c.recordArgs);
  }
  if (*c.record) return program.Record(c.recordArgs);
  if (*c.commission) {
    c.recordArgs.option = "--record-dir";
    return program.Commission(c.commissionArgs, c.recordArgs);
  }
  if (*c.listen) return program.Listen(c.listenArgs);
  if (*c.publish) return Publish(o, c.publishArgs);
  return kUsage;
}

// The command's failures as exit codes, with their words.
int RunReported(Program& program, Commands& c, Options& o) {
  try {
    return RunCommand(program, c, o);
  } catch (const UsageError& e) {
    return ReportFailure(o.json, "usage", std::string(e.what()) + "; nothing sent", kUsage);
  } catch (const WriteError& e) {
    return ReportFailure(o.json, "write", e.what(), kWriteError);
  } catch (const PortError& e) {
    return ReportFailure(o.json, "port", e.what(), kPortError);
  } catch (const ModuleError& e) {
    return ReportFailure(o.json, FailureKey(e), e.what(), Program::ExitFor(e));
  } catch (const module::Link::Stopped&) {
    return ReportFailure(o.json, "interrupted", "interrupted; the port is released", StopExitCode());
  }
}

}  // namespace

// The order matters: all options and commands are registered before PrepareArguments lists the
// subcommand names. The parse comes after the pre-scan and reversal. The given-option checks run
// only after the parse has counted them.
int Run(int argc, char** argv) {
  Options o;
  CLI::App app{"tq70ctl " + std::string(build::kVersion) +
                   ": the TQ70 eight-channel thermocouple module over Modbus RTU, from the command line.",
               "tq70ctl"};
  AddHelpText(app);
  CLI::Option* portOption = AddLineOptions(app, o);
  Commands commands;
  AddModuleCommands(app, commands);
  AddCommissioningCommands(app, commands);
  AddCaptureOptions(app, o);
  commands.listen = AddListenCommand(app, commands.listenArgs);
  commands.publish = AddPublishCommand(app, commands.publishArgs);

  IgnoreBrokenPipe();
  std::vector<std::string> args(argv + 1, argv + argc);
  // --json is known before the parse, so that a usage error is an object too.
  const bool jsonAsked = std::find(args.begin(), args.end(), "--json") != args.end();
  if (const auto refused = PrepareArguments(app, args, jsonAsked)) return *refused;
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "(run tq70ctl --help for the usage)" << std::endl;
    return ReportFailure(jsonAsked, "usage", std::string(e.what()) + "; nothing sent", kUsage);
  }
  o.portGiven = portOption->count() > 0;
  // For publish, each of its line options that was actually given is recorded by name, so publish
  // can tell an explicit value from an Options default.
  for (const char* name : kPublishLineOptions)
    if (app.get_option(name)->count() > 0) commands.publishArgs.lineGiven.insert(name);

  Program program(o);
  return RunReported(program, commands, o);
}

}  // namespace tq70::cli
