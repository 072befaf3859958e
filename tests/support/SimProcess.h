#pragma once
// Runs the real tq70-sim binary (and other programs) as child processes for the tests.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace tq70::sim::test {

using namespace std::chrono_literals;

using tq70::test::TempDir;

struct CommandResult {
  int exitCode = -1;   // -1: did not end by itself in time, or could not start
  std::string output;  // standard output and standard error together
};

// Runs `argv` to its end (killed after `deadline`).
CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds deadline = 20s);

// tq70-sim on a pseudo-terminal linked at `dir`/ttySIM, --verbose, its standard error in
// `dir`/sim.log. Stopped with SIGTERM (then SIGKILL) at the latest when destroyed.
class SimProcess {
 public:
  SimProcess(const TempDir& dir, const std::vector<std::string>& extraArgs,
             const std::string& logName = "sim.log");
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& Link() const { return link_; }
  pid_t Pid() const { return pid_; }
  // True once the link points at a pseudo-terminal (the simulator is up), false if it exits or 10 s pass.
  bool Ready();
  // SIGTERM and wait; the exit code, or -1 when it had to be killed.
  int Stop();
  std::string LogText() const;
  // The requests the module received, as its log shows them ("01 03 00 28 ...").
  std::vector<std::string> ReceivedFrames() const;

 private:
  std::string link_;
  std::string log_;
  pid_t pid_ = -1;
};

}  // namespace tq70::sim::test
