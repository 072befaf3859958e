#pragma once
// A program run in the background for a test: its standard output and error go to files,
// it is interrupted (SIGINT, as Ctrl+C) when the test says, and killed if still running
// when the object goes.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tq70::test {

class BackgroundProgram {
 public:
  BackgroundProgram(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  // SIGINT, then its exit code once it ended (-1: it did not end within `deadline`).
  int Interrupt(std::chrono::milliseconds deadline = std::chrono::seconds(20));
  // Its exit code once it ends by itself (-1: not within `deadline`).
  int Wait(std::chrono::milliseconds deadline);

 private:
  pid_t pid_ = -1;
  int exitCode_ = -1;
  bool ended_ = false;
};

}  // namespace tq70::test
