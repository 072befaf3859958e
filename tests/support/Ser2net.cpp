/*
 * Runs ser2net as a child process serving one serial device on two loopback ports, one raw and one
 * telnet with RFC 2217. Start finds the program, picks free ports, writes a YAML config and spawns
 * it with output going to a log in the folder, then waits until both ports listen. Stop ends the
 * child, and the destructor calls it so no child outlives the object.
 */
#include "tests/support/Ser2net.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/Loopback.h"

// Handed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace tq70::test {
namespace {
using namespace std::chrono_literals;
}

Ser2net::Ser2net(std::string folder, std::string device)
    : folder_(std::move(folder)), device_(std::move(device)) {}

Ser2net::~Ser2net() { Stop(); }

std::string Ser2net::Program() {
  for (const char* path : {TQ70_SER2NET, "/usr/sbin/ser2net", "/usr/bin/ser2net"}) {
    // The first executable among the build-time path and two usual install places; an empty
    // build-time path is skipped.
    if (path[0] != '\0' && ::access(path, X_OK) == 0) return path;
  }
  return {};
}

bool Ser2net::WriteConfig() const {
  std::ofstream yaml(folder_ + "/ser2net.yaml");
  yaml << "%YAML 1.1\n---\n"
       << "connection: &raw\n"
       << "  accepter: tcp,127.0.0.1," << rawPort_ << "\n"
       << "  connector: serialdev," << device_ << ",9600n81,local\n"
       << "connection: &rfc2217\n"
       << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << telnetPort_ << "\n"
       << "  connector: serialdev," << device_ << ",9600n81,local\n";
  return static_cast<bool>(yaml);
}

bool Ser2net::Start() {
  const std::string program = Program();
  if (program.empty()) return false;
  // A port found free may be taken before ser2net binds it: then try other ports.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A first attempt reuses ports kept from an earlier Start; retries always pick new ones.
    if (rawPort_ == 0 || attempt > 0) {
      rawPort_ = FreeLoopbackPort();
      telnetPort_ = FreeLoopbackPort();
    }
    if (rawPort_ == 0 || telnetPort_ == 0 || rawPort_ == telnetPort_ || !WriteConfig()) continue;
    // -n: stay in the foreground; -u: no UUCP lock files outside our folder.
    std::vector<std::string> args{program, "-n", "-d", "-u", "-c", folder_ + "/ser2net.yaml"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = folder_ + "/ser2net.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Standard error goes to the same log as standard output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      // A failed spawn returns at once, without further attempts.
      pid_ = -1;
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Listening(rawPort_) && Listening(telnetPort_)) return true;
      int status = 0;
      // A child that already exited will never listen: reap it and try again.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    Stop();
  }
  return false;
}

void Ser2net::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  int status = 0;
  // SIGTERM gets up to 10 s; after that SIGKILL and a blocking wait reap the child.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  pid_ = -1;
}

std::string Ser2net::Log() const {
  std::ifstream file(folder_ + "/ser2net.log");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace tq70::test
