#pragma once
// The real ser2net, bridging a serial device to two loopback ports: one raw TCP, one
// Telnet with RFC 2217. Its configuration is written in the test's folder; it runs in
// the foreground and is stopped by its process id.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace tq70::test {

class Ser2net {
 public:
  // Does not start it yet; the ports are chosen free on 127.0.0.1.
  Ser2net(std::string folder, std::string device);
  ~Ser2net();
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // Path of the program, or empty when it is not installed.
  static std::string Program();
  // Starts it and waits until it listens on both ports (10 s at most).
  bool Start();
  // SIGTERM, then wait for it to end.
  void Stop();
  std::uint16_t RawPort() const { return rawPort_; }
  std::uint16_t TelnetPort() const { return telnetPort_; }
  std::string RawUrl() const { return "tcp://127.0.0.1:" + std::to_string(rawPort_); }
  std::string TelnetUrl() const { return "rfc2217://127.0.0.1:" + std::to_string(telnetPort_); }
  std::string Log() const;

 private:
  bool WriteConfig() const;
  std::string folder_;
  std::string device_;
  std::uint16_t rawPort_ = 0;
  std::uint16_t telnetPort_ = 0;
  pid_t pid_ = -1;
};

}  // namespace tq70::test
