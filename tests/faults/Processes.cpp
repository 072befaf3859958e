/*
 * Finds this process's children by scanning /proc, spawns flock(1) to hold a serial device under
 * an exclusive lock, and asks a terminal whether it carries the TIOCEXCL mark. PortHolder's
 * constructor spawns flock with pipes on its standard input and output, then waits up to 10 s for
 * the shell to print "held". The lock lasts while that shell waits on `read line`, so Release
 * closes the input pipe, reaps the child, and kills it if it has not ended after another 10 s.
 */
#include "tests/faults/Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// posix_spawnp passes it on, so flock runs with this process's environment.
extern char** environ;

namespace tq70::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A process that ended meanwhile gives an empty string, which the callers treat as no match.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The parent pid from /proc/<pid>/stat: the fourth field, after the name in brackets.
pid_t ParentOf(const std::string& pid) {
  const std::string stat = FileText("/proc/" + pid + "/stat");
  // The last ')' ends the name even when the name holds ')' or spaces: "12 (a) b) S 1 …" leaves "
  // S 1 …", so state is S and the parent is 1.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

// Polls with whatever time is left until "held" shows up; returns false on timeout, end of file or
// a read error.
bool ReadsHeld(int fd, Clock::time_point deadline) {
  std::string out;
  while (out.find("held") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;  // flock ended: the device was locked already
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

pid_t ChildWithArgument(const std::string& argument) {
  const pid_t self = ::getpid();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    // Skips entries such as "self" and every process that is not a direct child of this one.
    if (pid.find_first_not_of("0123456789") != std::string::npos || ParentOf(pid) != self) continue;
    std::istringstream words(FileText("/proc/" + pid + "/cmdline"));
    // cmdline separates the words with NUL bytes, and only a whole word matches.
    for (std::string word; std::getline(words, word, '\0');) {
      if (word == argument) return static_cast<pid_t>(std::stol(pid));
    }
  }
  return -1;
}

PortHolder::PortHolder(const std::string& device) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  // With --nonblock, flock fails at once on a device that is already locked, so the shell never
  // prints "held".
  std::vector<std::string> argv{"flock", "--exclusive", "--nonblock", device, "-c", "echo held; read line"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // While this write end stays open, `read line` keeps waiting and the lock stays held.
  input_ = in[1];
  holding_ = pid_ > 0 && ReadsHeld(out[0], Clock::now() + 10s);
  ::close(out[0]);
}

PortHolder::~PortHolder() { Release(); }

// Can be called again: the second call finds input_ and pid_ at -1 and does nothing.
void PortHolder::Release() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  holding_ = false;
  if (pid_ <= 0) return;
  const auto deadline = Clock::now() + 10s;
  int status = 0;
  // Polls every 5 ms; closing the input ends `read line`, the shell exits, and the lock goes with
  // it.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  pid_ = -1;
}

bool MarkedExclusive(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // Any other open error counts as not marked.
  if (fd < 0) return errno == EBUSY;  // an ordinary user is kept out by the mark itself
  int exclusive = 0;
  const bool known = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
  ::close(fd);
  return known && exclusive != 0;
}

}  // namespace tq70::test
