/*
 * Runs a private mosquitto broker for the gateway's tests, along with the helper processes around
 * it. MakeCertificates runs openssl and mosquitto_passwd through RunQuietly, which spawns a Child
 * and waits for it to finish. The MqttBroker constructor then picks two loopback ports and writes
 * a configuration into the broker's folder. Start spawns mosquitto as a Child and polls the plain
 * port through WaitFor until a TCP connect succeeds; Stop signals it so it can save its sessions.
 * Every Child sends stdout and stderr to one log file that Output reads back, and Payloads picks a
 * mosquitto_sub log apart by topic suffix.
 */
#include "tests/gateway/MqttBroker.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Handed to posix_spawnp so each child inherits the test's own environment.
extern char** environ;

namespace tq70::gateway::test {
namespace {

using Clock = std::chrono::steady_clock;

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

void MakeCertificates(const std::string& dir) {
  const std::string log = dir + "/openssl.log";
  Write(dir + "/san.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  // The order matters: the CA must exist before it signs the server's request, and the server
  // certificate takes its subject alternative names from san.ext so clients may connect as
  // localhost or 127.0.0.1. The first mosquitto_passwd call uses -c to create the file; the second
  // leaves out -c so it adds a user rather than replacing the file.
  const std::vector<std::vector<std::string>> steps{
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       dir + "/ca.key", "-out", dir + "/ca.crt", "-days", "2", "-subj", "/CN=tq70 test CA"},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       dir + "/server.key", "-out", dir + "/server.csr", "-subj", "/CN=localhost"},
      {"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.crt", "-CAkey", dir + "/ca.key",
       "-CAcreateserial", "-out", dir + "/server.crt", "-days", "2", "-extfile", dir + "/san.ext"},
      {"mosquitto_passwd", "-c", "-b", dir + "/passwd", MqttBroker::kUser, MqttBroker::kPassword},
      {"mosquitto_passwd", "-b", dir + "/passwd", MqttBroker::kSubscriber, MqttBroker::kPassword},
  };
  // Every step appends to the same log, so the exception carries the output of all steps so far; a
  // spawn failure or a 60 s timeout also gives a nonzero result and throws.
  for (const auto& step : steps)
    if (RunQuietly(step, log) != 0) throw std::runtime_error(step[0] + " failed: " + tq70::test::Slurp(log));
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, std::string log) : log_(std::move(log)) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The log is opened in append mode on descriptor 1, and the dup2 sends descriptor 2 there too,
  // so both streams interleave in one file and reruns add to it.
  posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // On a failed spawn pid_ stays -1, so Running is false, Signal does nothing and Wait returns -1
  // at once.
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

// SIGTERM first for an orderly exit; SIGKILL only if the child outlives 10 s, so the destructor
// blocks for at most about 20 s.
Child::~Child() {
  if (pid_ <= 0) return;
  Signal(SIGTERM);
  if (Wait(10s) == -1) {
    Signal(SIGKILL);
    Wait(10s);
  }
}

void Child::Signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

// Polls waitpid without blocking every 10 ms instead of blocking, so the limit can be kept.
int Child::Wait(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // Clearing pid_ marks the child as reaped, so later calls return -1. Example: a child killed
      // by SIGTERM (15) gives 128 + 15 = 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() >= end) return -1;
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

std::string Child::Output() const { return tq70::test::Slurp(log_); }

int RunQuietly(const std::vector<std::string>& argv, const std::string& log) {
  Child child(argv, log);
  // If the 60 s run out, the Child's destructor at scope end terminates the process.
  return child.Wait(60s);
}

// Binds to port 0 so the kernel picks a free loopback port, reads it back with getsockname, and
// closes the socket, so the port is only free at the moment of the check.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

MqttBroker::MqttBroker(const tq70::test::TempDir& dir) : dir_(dir / "broker"), port_(FreePort()), tlsPort_(FreePort()) {
  ::mkdir(dir_.c_str(), 0700);
  MakeCertificates(dir_);
  std::ostringstream conf;
  // Started by root, mosquitto would become the user "mosquitto", who cannot read the test's folder.
  const passwd* me = ::getpwuid(::getuid());
  // per_listener_settings lets each listener keep its own allow_anonymous and password_file. The
  // TLS listener's cafile, certfile and keyfile follow its listener line, so they apply to it
  // alone. persistence_location in the broker's folder is what keeps sessions across Stop and
  // Start.
  conf << "user " << (me != nullptr ? me->pw_name : "root") << "\nper_listener_settings true\n"
       << "persistence true\npersistence_location " << dir_ << "/\n"
       << "listener " << port_ << " 127.0.0.1\nallow_anonymous false\npassword_file " << dir_ << "/passwd\n"
       << "listener " << tlsPort_ << " 127.0.0.1\nallow_anonymous false\npassword_file " << dir_ << "/passwd\n"
       << "cafile " << dir_ << "/ca.crt\ncertfile " << dir_ << "/server.crt\nkeyfile " << dir_ << "/server.key\n";
  Write(dir_ + "/mosquitto.conf", conf.str());
}

void MqttBroker::Start() {
  // Each start gets a new log, mosquitto-1.log then mosquitto-2.log, so a restart's output stays
  // apart from the one before.
  process_ = std::make_unique<Child>(std::vector<std::string>{"mosquitto", "-c", dir_ + "/mosquitto.conf"},
                                     dir_ + "/mosquitto-" + std::to_string(++starts_) + ".log");
  // Up once it takes a connection.
  const bool up = WaitFor(
      [&] {
        // Only the plain port is probed; a fresh socket is needed for each try because a failed
        // connect leaves the socket unusable for another.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
      },
      10s);
  // The broker's own log goes into the message, so a failed configuration shows why.
  if (!up) throw std::runtime_error("mosquitto did not start: " + process_->Output());
}

void MqttBroker::Stop() {
  if (!process_) return;
  // SIGTERM rather than SIGKILL so mosquitto writes its persistence file before it exits.
  process_->Signal(SIGTERM);
  process_->Wait(10s);
  // The reset runs Child's destructor, which does nothing once Wait has reaped the process and
  // escalates to SIGKILL otherwise.
  process_.reset();
}

std::unique_ptr<Child> Subscribe(const MqttBroker& broker, const std::string& topic, const std::string& log) {
  // -c asks for a persistent session and -i gives a fixed client id, so the broker finds the same
  // session and delivers QoS 1 messages queued while the subscriber or the broker was down; -v
  // prints each topic before its payload.
  auto child = std::make_unique<Child>(
      std::vector<std::string>{"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.Port()), "-u",
                               MqttBroker::kSubscriber, "-P", MqttBroker::kPassword, "-q", "1", "-c", "-i",
                               "tq70-test-watcher", "-v", "-t", topic},
      log);
  return child;
}

std::vector<std::string> Payloads(const std::string& output, const std::string& topicSuffix) {
  std::vector<std::string> payloads;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first space only, so a payload that holds spaces stays whole; lines without a
    // space are skipped.
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string topic = line.substr(0, space);
    // Suffix match: topic "plant1/cab3/3/state" with suffix "/state" is kept; an empty suffix
    // keeps every line.
    if (topic.size() >= topicSuffix.size() && topic.compare(topic.size() - topicSuffix.size(), topicSuffix.size(), topicSuffix) == 0)
      payloads.push_back(line.substr(space + 1));
  }
  return payloads;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  // The condition is checked before the deadline, so one that already holds returns true even with
  // a zero limit; tries are 50 ms apart.
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

}  // namespace tq70::gateway::test
