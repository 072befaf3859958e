#pragma once
// A tap on the line between a Modbus master and the simulated module, for the listening
// tests: the master opens one pseudo-terminal, the relay opens the module's port and
// copies each direction across, and copies both to a third pseudo-terminal on which the
// program under test listens. Every byte the listener writes is counted (it must write
// none). The relay can keep one request from the module (it then stays silent) and spoil
// one byte of one copy to the listener (a CRC error on the tap only).
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/Pty.h"

namespace tq70::test {

class TapRelay {
 public:
  struct Faults {
    int dropRequest = 0;  // the nth request (from 1) never reaches the module; 0: none
    int spoilReply = 0;   // the nth reply reaches the listener with a byte spoiled; 0: none
  };

  TapRelay(const std::string& modulePath, Faults faults);
  ~TapRelay();
  TapRelay(const TapRelay&) = delete;
  TapRelay& operator=(const TapRelay&) = delete;

  bool Ok() const { return ok_; }
  const std::string& MasterPath() const { return master_.LinkPath(); }
  const std::string& ListenPath() const { return listen_.LinkPath(); }
  const std::string& ListenSlave() const { return listen_.SlavePath(); }
  std::size_t BytesFromListener() const { return fromListener_; }
  std::size_t Requests() const { return requests_; }
  std::size_t Replies() const { return replies_; }

 private:
  void Run();

  Pty master_;
  Pty listen_;
  int module_ = -1;
  Faults faults_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> fromListener_{0};
  std::atomic<std::size_t> requests_{0};
  std::atomic<std::size_t> replies_{0};
  std::thread thread_;
};

// Whether process `pid` holds `path` open (one of its descriptors points at it), waiting
// up to `seconds`.
bool WaitUntilOpened(pid_t pid, const std::string& path, int seconds);

}  // namespace tq70::test
