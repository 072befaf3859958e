/*
 * Starts test programs as child processes through posix_spawnp and stops them with SIGTERM, then
 * SIGKILL. RunCommand collects a short-lived program's combined output through a pipe until end of
 * file or its deadline, then reaps it. SimProcess keeps the simulator running with its output
 * appended to a log; Ready, Stop and the destructor share its pid_, which is set to -1 once the
 * child has been reaped, so it is never signalled or waited for twice. ReceivedFrames reads the
 * requests back out of that log.
 */
#include "tests/support/SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tq70::sim::test {
namespace {

using Clock = std::chrono::steady_clock;

// Looks argv[0] up on PATH unless it contains a slash; returns -1 when the spawn itself fails.
pid_t Spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions) {
  std::vector<char*> args;
  // posix_spawnp takes non-const char pointers but does not change them, and the strings outlive
  // the call.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

// Waits for `pid` until `deadline`; its exit code, or -1 if it is still running or was killed.
int WaitUntil(pid_t pid, Clock::time_point deadline, bool& ended) {
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      ended = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A waitpid error means there is no such child left to wait for, so it counts as ended and
    // callers do not signal it again.
    if (done < 0 || Clock::now() >= deadline) {
      ended = done < 0;
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
}

int StopChild(pid_t pid) {
  kill(pid, SIGTERM);
  bool ended = false;
  const int code = WaitUntil(pid, Clock::now() + 10s, ended);
  if (ended) return code;
  // Still running 10 s after SIGTERM: SIGKILL it and reap it so no zombie is left; a killed
  // child's code is reported as -1.
  kill(pid, SIGKILL);
  WaitUntil(pid, Clock::now() + 10s, ended);
  return -1;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds deadline) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves the copies on 1 and 2 without close-on-exec, while both original pipe ends close
  // at exec, so the child holds only its standard output and error.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  const pid_t pid = Spawn(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or the read below would never see end of file.
  close(pipeFds[1]);
  CommandResult result;
  if (pid < 0) {
    close(pipeFds[0]);
    result.output = "cannot start " + argv.front();
    return result;
  }
  const auto end = Clock::now() + deadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{pipeFds[0], POLLIN, 0};
    // Stops at the deadline or when poll errs or times out; end of file comes once every writer,
    // the child included, has closed the pipe.
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  bool ended = false;
  result.exitCode = WaitUntil(pid, end, ended);
  // Past the deadline the child is stopped, and exitCode keeps the -1 that WaitUntil gave.
  if (!ended) StopChild(pid);
  return result;
}

SimProcess::SimProcess(const TempDir& dir, const std::vector<std::string>& extraArgs,
                       const std::string& logName)
    : link_(dir / "ttySIM"), log_(dir / logName) {
  std::vector<std::string> argv{TQ70_SIM_BINARY, "--link", link_, "--verbose"};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Standard output joins standard error in the appended log, so text from an earlier run under
  // the same log name stays at its head.
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_ = Spawn(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
}

SimProcess::~SimProcess() {
  if (pid_ > 0) StopChild(pid_);
}

bool SimProcess::Ready() {
  const auto deadline = Clock::now() + 10s;
  while (pid_ > 0 && Clock::now() < deadline) {
    // An old link may still be there; the simulator's own points at a pseudo-terminal.
    std::error_code error;
    // rfind at position 0 is a prefix test; a missing link sets error, gives an empty path and
    // does not match.
    if (std::filesystem::read_symlink(link_, error).string().rfind("/dev/pts/", 0) == 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child exited before its link appeared; clearing pid_ keeps the destructor from
      // signalling a process id that has already been reaped.
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

int SimProcess::Stop() {
  if (pid_ <= 0) return -1;
  const int code = StopChild(pid_);
  pid_ = -1;
  return code;
}

std::string SimProcess::LogText() const {
  std::ifstream file(log_);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> SimProcess::ReceivedFrames() const {
  std::vector<std::string> frames;
  std::istringstream log(LogText());
  for (std::string line; std::getline(log, line);)
    if (const auto at = line.find(" rx "); at != std::string::npos) frames.push_back(line.substr(at + 4));
  return frames;
}

}  // namespace tq70::sim::test
