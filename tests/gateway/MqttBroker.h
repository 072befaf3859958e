#pragma once
// Debian's mosquitto for the gateway's tests, on loopback ports chosen here, with a
// configuration of the test's own: users from a password file, a plain listener and a TLS
// one whose CA and server certificate openssl made for the test; persistence, so that a
// subscriber's session outlives a restart. And the processes around it (tq70ctl publish,
// mosquitto_sub), each with its output in a file.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace tq70::gateway::test {

using namespace std::chrono_literals;

// A program running in the background, standard output and error in `log`.
class Child {
 public:
  Child(const std::vector<std::string>& argv, std::string log);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  void Signal(int signal) const;
  // Waits for the end; the exit code (128 + N for signal N), -1 when it did not end in time.
  int Wait(std::chrono::milliseconds limit = 20s);
  std::string Output() const;
  bool Running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  std::string log_;
};

// Runs to its end; its exit code.
int RunQuietly(const std::vector<std::string>& argv, const std::string& log);
// A loopback TCP port nobody listens on now.
int FreePort();

class MqttBroker {
 public:
  static constexpr const char* kUser = "tq70";
  static constexpr const char* kPassword = "Wr0ng-if-Printed";
  static constexpr const char* kSubscriber = "watcher";

  explicit MqttBroker(const tq70::test::TempDir& dir);
  void Start();
  void Stop();  // SIGTERM: the sessions are saved
  int Port() const { return port_; }
  int TlsPort() const { return tlsPort_; }
  std::string CaFile() const { return dir_ + "/ca.crt"; }

 private:
  std::string dir_;
  int port_ = 0;
  int tlsPort_ = 0;
  int starts_ = 0;
  std::unique_ptr<Child> process_;
};

// mosquitto_sub on the plain port with a session the broker keeps (QoS 1), printing
// "TOPIC PAYLOAD" lines.
std::unique_ptr<Child> Subscribe(const MqttBroker& broker, const std::string& topic, const std::string& log);
// The "TOPIC PAYLOAD" lines a subscriber printed whose topic matches `suffix` at its end.
std::vector<std::string> Payloads(const std::string& output, const std::string& topicSuffix);
// Waits until `done` holds, up to `limit`.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace tq70::gateway::test
