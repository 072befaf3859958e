/*
 * Starts a program with posix_spawnp, its standard output and error redirected to files that are
 * created or truncated with mode 0644, and follows it by pid. Wait polls waitpid without blocking
 * every 10 ms until the child ends or the deadline passes, then keeps the exit code; Running,
 * Interrupt and the destructor all go through it. A failed spawn leaves pid_ at -1, and every call
 * then returns -1 or false.
 */
#include "tests/support/BackgroundProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace tq70::test {

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::string& stdoutPath,
                                     const std::string& stderrPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    // Reaps the killed child so it does not linger as a zombie.
    Wait(std::chrono::seconds(10));
  }
}

bool BackgroundProgram::Running() { return pid_ > 0 && Wait(std::chrono::milliseconds(0)) == -1 && !ended_; }

int BackgroundProgram::Wait(std::chrono::milliseconds deadline) {
  if (pid_ <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!ended_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ended_ = true;
      // A signal ends it with 128 plus the signal number: SIGKILL (9) gives 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // waitpid failing, for a child already reaped or not ours, also gives -1.
    if (done < 0 || std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exitCode_;
}

int BackgroundProgram::Interrupt(std::chrono::milliseconds deadline) {
  if (pid_ > 0 && !ended_) kill(pid_, SIGINT);
  return Wait(deadline);
}

}  // namespace tq70::test
