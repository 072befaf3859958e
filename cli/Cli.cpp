#include "cli/Cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Program.h"
#include "cli/RecordPdfOutput.h"
#include "protocol/ReplyFrame.h"
#include "tq70_build_config.h"

namespace tq70::cli {

using module::ModuleError;

int Run(int argc, char** argv) {
  Options o;
  CLI::App app{"tq70ctl " + std::string(build::kVersion) +
                   ": the TQ70 eight-channel thermocouple module over Modbus RTU, from the command line.",
               "tq70ctl"};
  app.fallthrough();
  app.require_subcommand(1, 1);
  app.footer(
      "Exit codes: 0 done; 1 the module refused (exception reply) or a read-back differs; 2 bad usage or a value "
      "that cannot be encoded (nothing sent); 3 no valid reply after the retries; 4 the port cannot be opened; 5 a "
      "file could not be written (log: the rows before it are kept whole); 128 + N ended by signal N (Ctrl+C: 130), the port released.\n"
      "With --json a failing command prints one object too: {\"error\": ..., \"failure\": ..., \"exit_code\": N}.\n"
      "COM numbers come from the console's map: COM1-16 /dev/ttyUSB0-15, COM17-32 /dev/ttyACM0-15, COM33-64 "
      "/dev/ttyS0-31, and the [Ports] overrides of ~/.config/tq70-console/tq70-console.conf.");
  app.option_defaults()->always_capture_default();
  auto* portOption = app.add_option("--port", o.port, "COM<n> from the console's map, or a device path");
  app.add_option("--baud", o.baud, "the PC side's rate in bits per second");
  app.add_option("--parity", o.parity, "none, odd or even")->check(CLI::IsMember({"none", "odd", "even"}, CLI::ignore_case));
  app.add_option("--stop", o.stop, "stop bits, 1 or 2 (2 also serves a module set to 1.5)")->check(CLI::IsMember({1, 2}));
  app.add_option("--station", o.station,
                 "station address 1-247; 0 (the default) reaches a single module on the line, whatever its address")
      ->check([](const std::string& text) {
        const auto n = WholeNumber(text);
        return n && Module1::IsRequestStation(*n) ? std::string() : "station address 1-247, or 0";
      });
  app.add_option("--timeout", o.timeoutMs, "milliseconds to wait for each reply")->check(CLI::Range(1, 60000));
  app.add_option("--retries", o.retries, "times a request is sent again when no reply comes")->check(CLI::Range(0, 20));
  app.add_flag("--json", o.json, "print one JSON object per command");
  app.add_flag("--verbose", o.verbose, "print every frame sent and received, in hex, on standard error");
  app.set_version_flag("--version", std::string("tq70ctl ") + build::kVersion);

  auto* ports = app.add_subcommand("ports", "COM numbers with their paths and whether they open");
  auto* detect = app.add_subcommand(
      "detect", "find the port and rate of a module, as the console's detection does (only on --port when given)");
  std::string stations = "1-247";
  auto* scan = app.add_subcommand("scan", "which stations answer on this line, with their identifiers and types");
  scan->add_option("--stations", stations, "the stations to ask: 1-247, 1,2,5 or 1-3,7")->capture_default_str();
  // --stations of read, log and apply: several modules on the line, each at its own station.
  std::string busStations;
  const char* const busHelp = "several modules on the line, each at its own station: 1,2,5, 1-12 or 1-3,7";
  std::string readWhat;
  auto* read = app.add_subcommand("read", "read from the module");
  read->add_option("what", readWhat, "temps, offsets, types, station, baud, parity, stop, module-temp, id or all")
      ->required()
      ->check(CLI::IsMember({"temps", "offsets", "types", "station", "baud", "parity", "stop", "module-temp", "id", "all"}));
  read->add_option("--stations", busStations, std::string(busHelp) + " (temps only)");
  auto* set = app.add_subcommand("set", "write to the module and read it back:\n"
                                        "  set offset CH|all VALUE...   degrees, e.g. set offset 3 -0.5\n"
                                        "  set type CH|all LETTER...    K J R S T E B N\n"
                                        "  set station N | set baud N | set parity none|odd|even | set stop 1|1.5|2");
  std::vector<std::string> setArgs;
  set->add_option("args", setArgs, "what to set and its value(s)");
  auto* restart = app.add_subcommand("restart", "write the restart code (the module then runs on its stored settings)");
  std::string dumpFile;
  auto* dump = app.add_subcommand("dump", "the module's whole configuration as a profile (JSON)");
  dump->add_option("-o,--output", dumpFile, "file to write (default: standard output)");
  std::string applyFile;
  bool dryRun = false;
  auto* apply = app.add_subcommand("apply", "make the module match a profile (see docs/profile.md)");
  apply->add_option("file", applyFile, "the profile")->required();
  apply->add_flag("--dry-run", dryRun, "read the module and print the writes it would send; write nothing");
  apply->add_option("--stations", busStations, std::string(busHelp) + "; the profile's station is left out");
  double interval = 1.0;
  long long count = 0;
  std::string logFile;
  auto* log = app.add_subcommand("log", "the eight temperatures as CSV rows (Ctrl+C ends it, the file intact)");
  log->add_option("--interval", interval, "seconds between polls")->required();
  log->add_option("--count", count, "polls (rows) to write (default: until Ctrl+C)");
  log->add_option("--stations", busStations, std::string(busHelp) + "; a row per module per poll");
  bool logAppend = false, logOverwrite = false;
  log->add_option("-o,--output", logFile, "CSV file to write (default: standard output); an existing one needs --append or --overwrite");
  log->add_flag("--append", logAppend, "add rows to an existing recording, under its header");
  log->add_flag("--overwrite", logOverwrite, "replace an existing file");

  CalibrateArgs calibration;
  auto* calibrate = app.add_subcommand("calibrate", "set each channel's offset against a reference temperature (a bath "
                                                    "or a calibrator): read, average, write, read back, check");
  calibrate->add_option("--ref", calibration.reference, "the reference temperature in degrees, for every chosen channel");
  calibrate->add_option("--ref-channel", calibration.channelReferences, "CH=T: channel CH's own reference (repeatable)");
  calibrate->add_option("--channels", calibration.channels, "the channels in the reference: all, 1,2,5 or 1-4")
      ->capture_default_str();
  calibrate->add_option("--samples", calibration.samples, "readings averaged")->capture_default_str();
  calibrate->add_option("--interval", calibration.intervalS, "seconds between readings")->capture_default_str();
  calibrate->add_option("--max-spread", calibration.maxSpread,
                        "degrees the readings of a channel may spread (highest - lowest) to count as settled")
      ->capture_default_str();
  calibrate->add_flag("--dry-run", calibration.dryRun, "read and propose; write nothing");
  RecordArgs recordArgs;
  const std::string recordAbsent = kHasRecordPdf ? "" : kRecordAbsent;
  calibrate->add_option("--record", recordArgs.file, "also write the commissioning record, with the calibration, to FILE.pdf and FILE.json" + recordAbsent);
  auto* record = app.add_subcommand("record", "the module's commissioning record: FILE.pdf for people, FILE.json beside it" + recordAbsent);
  record->add_option("-o,--output", recordArgs.file, "the PDF to write; the JSON goes beside it")->required();
  CommissionArgs commissionArgs;
  auto* commission = app.add_subcommand(
      "commission", "new modules one after another: each found at its factory settings (station 1 or --station, at "
                    "--baud/--parity/--stop) gets the profile with the next station, is checked, calibrated when asked "
                    "and recorded in DIR/station-NN-IDxxxxx.pdf and .json");
  commission->add_option("--profile", commissionArgs.profile, "the profile every module gets")->required();
  commission->add_option("--stations", commissionArgs.stations, "range A-B: the stations given in turn")->required();
  commission->add_option("--calibrate-ref", commissionArgs.calibrateRef,
                         "calibrate all eight channels against this reference temperature");
  commission->add_option("--record-dir", commissionArgs.recordDir, "the folder the records go to")->required();
  for (auto* command : {calibrate, record, commission}) {
    command->add_option("--operator", recordArgs.operatorName, "who commissioned the module (in the record)");
    command->add_option("--note", recordArgs.note, "a free note for the record");
    command->add_flag("--overwrite", recordArgs.overwrite, "replace existing record files");
  }

  // Everything after "set" is taken as it is: a negative offset would read as an option.
  std::vector<std::string> args(argv + 1, argv + argc);
  // --json is known before the parse, so that a usage error is an object too.
  const bool jsonAsked = std::find(args.begin(), args.end(), "--json") != args.end();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesValue = a == "--port" || a == "--baud" || a == "--parity" || a == "--stop" || a == "--station" ||
                            a == "--timeout" || a == "--retries";
    if (takesValue) {
      ++i;
    } else if (a == "set") {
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

  Program program(o);
  try {
    if (*ports) return program.Ports();
    if (*detect) return program.Detect();
    if (*scan) return program.Scan(stations);
    if (*read) return busStations.empty() ? program.Read(readWhat) : program.ReadOnStations(readWhat, busStations);
    if (*set) {
      // The set arguments are taken as they are (negative offsets look like options);
      // --json and --verbose may still follow them.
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
      return program.Set(values);
    }
    if (*restart) return program.Restart();
    if (*dump) return program.Dump(dumpFile);
    if (*apply) return busStations.empty() ? program.Apply(applyFile, dryRun) : program.ApplyOnStations(applyFile, dryRun, busStations);
    if (*log) return program.Log(interval, count, logFile, logAppend, logOverwrite, busStations);
    if (*calibrate) return program.Calibrate(calibration, recordArgs);
    if (*record) return program.Record(recordArgs);
    if (*commission) return program.Commission(commissionArgs, recordArgs);
  } catch (const UsageError& e) {
    return ReportFailure(o.json, "usage", std::string(e.what()) + "; nothing sent", kUsage);
  } catch (const WriteError& e) {
    return ReportFailure(o.json, "write", e.what(), kWriteError);
  } catch (const PortError& e) {
    return ReportFailure(o.json, "port", e.what(), kPortError);
  } catch (const ModuleError& e) {
    return ReportFailure(o.json, FailureKey(e), e.what(), Program::ExitFor(e));
  } catch (const Interrupted& e) {
    return ReportFailure(o.json, "interrupted", "interrupted; the port is released", StopExitCode());
  }
  return kUsage;
}

}  // namespace tq70::cli
