#pragma once
// The command line of tq70ctl: parses the arguments, runs one command, prints its result
// (plain text or one JSON object) and gives the exit code.
namespace tq70::cli {

enum ExitCode {
  kDone = 0,
  kRefused = 1,   // exception reply, or a read-back that differs
  kUsage = 2,     // bad usage or a value that cannot be encoded; nothing sent
  kNoReply = 3,   // no valid reply after the retries
  kPortError = 4, // the port cannot be opened (or stopped working)
  kWriteError = 5, // a file could not be written after the module was asked
};

int Run(int argc, char** argv);

}  // namespace tq70::cli
