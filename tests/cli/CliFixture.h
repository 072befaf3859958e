#pragma once
// tq70ctl run as a program against the simulated module on a pseudo-terminal: to its end
// (Run, Ctl, Json), or in the background until a signal ends it (Spawned).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace tq70::test {

using sim::test::CommandResult;
using sim::test::RunCommand;
using sim::test::SimProcess;
using sim::test::TempDir;

// tq70ctl started in the background, its standard output and error in a file.
class Spawned {
 public:
  Spawned(std::vector<std::string> argv, std::string outputPath) : output_(std::move(outputPath)) {
    argv.insert(argv.begin(), TQ70CTL_BINARY);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Spawned() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  bool Started() const { return pid_ > 0; }
  // Sends `signal` and waits for the end: the exit code, or -1 when a signal killed it.
  int End(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Output() const { return Slurp(output_); }

 private:
  std::string output_;
  pid_t pid_ = -1;
};

class LiveCliTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<SimProcess> module;

  void SetUp() override {
    // The COM map comes from this test's own settings file, never the user's.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }

  void StartModule(const std::vector<std::string>& args = {}) {
    module = std::make_unique<SimProcess>(dir, args);
    ASSERT_TRUE(module->Ready()) << module->LogText();
  }

  static CommandResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), TQ70CTL_BINARY);
    return RunCommand(args, std::chrono::seconds(60));
  }
  // tq70ctl on the simulated module's line.
  CommandResult Ctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", module->Link()});
    return Run(args);
  }
  // The JSON object a command printed; fails the test when it exits otherwise than 0.
  nlohmann::json Json(std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    const CommandResult r = Ctl(args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    try {
      return nlohmann::json::parse(r.output);
    } catch (const nlohmann::json::exception&) {
      ADD_FAILURE() << "not one JSON object: " << r.output;
      return {};
    }
  }
};

}  // namespace tq70::test
