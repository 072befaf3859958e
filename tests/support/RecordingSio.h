#pragma once
// A serial library for tests: records every call as text ("sio_open(3)"), opens (and
// probes as openable) the ports it is told are present, hands out bytes the test queues
// per port and keeps what was written. Results of individual routines can be forced.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/ByteArray.h"
#include "serial/SioLibrary.h"

namespace tq70::test {

class RecordingSio final : public ISioLibrary {
 public:
  std::set<int> present;              // ports that open
  std::set<int> named;                // ports a [Ports] entry names
  std::map<int, int> openErrno;       // errno reported for a port that fails to open
  std::map<std::string, int> forced;  // routine name -> result to return instead
  std::map<int, long> baudOf;         // rate sio_getbaud reports; from the code otherwise
  std::vector<std::string> calls;
  bool recordCalls = true;            // off: nothing is kept of the calls and writes (fuzzing)
  std::map<int, ByteArray> written;   // everything written, per port
  std::vector<ByteArray> writes;      // each sio_write as one entry
  std::map<int, std::deque<std::uint8_t>> incoming;  // bytes waiting to be read
  std::uint32_t writeTimeout = 500;
  // Called after each sio_write with the port and the bytes (lets a test answer).
  std::function<void(int, const ByteArray&)> onWrite;

  void Queue(int port, const ByteArray& bytes) {
    incoming[port].insert(incoming[port].end(), bytes.begin(), bytes.end());
  }
  bool IsOpen(int port) const { return open_.count(port) != 0; }
  void ClearCalls() { calls.clear(); }

  int sio_open(int port) override;
  int sio_close(int port) override;
  int sio_ioctl(int port, int baud, int mode) override;
  int sio_flowctrl(int port, int mode) override;
  int sio_DTR(int port, int mode) override;
  int sio_RTS(int port, int mode) override;
  long sio_getbaud(int port) override;
  int sio_GetWriteTimeouts(int port, std::uint32_t& timeoutMs) override;
  int sio_SetWriteTimeouts(int port, std::uint32_t timeoutMs) override;
  int sio_write(int port, const std::uint8_t* buf, int len) override;
  int sio_read(int port, std::uint8_t* buf, int len) override;
  int sio_probe(int port) override;
  int LastOpenError(int port) const override;
  bool Named(int port) const override { return named.count(port) != 0; }
  PortKind KindOf(int port) const override;
  std::map<int, PortKind> kinds;  // Device when not named

  // The rate code of the last successful sio_ioctl per port.
  std::map<int, int> baudCode;
  std::map<int, int> mode;

 private:
  int Forced(const std::string& name, int fallback) const {
    auto it = forced.find(name);
    return it == forced.end() ? fallback : it->second;
  }
  std::set<int> open_;
  std::map<int, int> lastError_;
};

}  // namespace tq70::test
