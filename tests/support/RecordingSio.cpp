/*
 * Stands in for the serial library: each routine appends its call text to calls when recordCalls
 * is set, and returns the forced result for its name or a default. Open state lives in open_ and
 * the last open or probe errno per port in lastError_; sio_read drains the per-port incoming
 * queues only while a port is open, and sio_ioctl feeds baudCode, which sio_getbaud turns back
 * into a rate.
 */
#include "tests/support/RecordingSio.h"

#include <algorithm>
#include <cerrno>

namespace tq70::test {
namespace {
// Rates by code: index 0 is 50, 12 is 9600, 19 is 921600; sio_getbaud uses only codes 0 to 19.
const long kRates[] = {50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
                       4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
}

int RecordingSio::sio_open(int port) {
  if (recordCalls) calls.push_back("sio_open(" + std::to_string(port) + ")");
  if (!present.count(port)) {
    auto it = openErrno.find(port);
    // An absent port fails without consulting forced; its errno is the configured one, or ENOENT.
    lastError_[port] = it == openErrno.end() ? ENOENT : it->second;
    return -1;
  }
  int r = Forced("sio_open", 0);
  // A forced nonzero open reports EIO and leaves the port closed.
  lastError_[port] = r == 0 ? 0 : EIO;
  if (r == 0) open_.insert(port);
  return r;
}

int RecordingSio::sio_close(int port) {
  if (recordCalls) calls.push_back("sio_close(" + std::to_string(port) + ")");
  open_.erase(port);
  return 0;
}

int RecordingSio::sio_ioctl(int port, int baud, int m) {
  if (recordCalls) calls.push_back("sio_ioctl(" + std::to_string(port) + "," + std::to_string(baud) + "," +
                  std::to_string(m) + ")");
  int r = Forced("sio_ioctl", 0);
  // Only a successful call updates the recorded rate code and mode.
  if (r == 0) {
    baudCode[port] = baud;
    mode[port] = m;
  }
  return r;
}

int RecordingSio::sio_flowctrl(int port, int m) {
  if (recordCalls) calls.push_back("sio_flowctrl(" + std::to_string(port) + "," + std::to_string(m) + ")");
  return Forced("sio_flowctrl", 0);
}

int RecordingSio::sio_DTR(int port, int m) {
  if (recordCalls) calls.push_back("sio_DTR(" + std::to_string(port) + "," + std::to_string(m) + ")");
  return Forced("sio_DTR", 0);
}

int RecordingSio::sio_RTS(int port, int m) {
  if (recordCalls) calls.push_back("sio_RTS(" + std::to_string(port) + "," + std::to_string(m) + ")");
  return Forced("sio_RTS", 0);
}

long RecordingSio::sio_getbaud(int port) {
  if (recordCalls) calls.push_back("sio_getbaud(" + std::to_string(port) + ")");
  // baudOf wins over the code; with neither, or a code outside 0..19, the rate is 9600, e.g. code
  // 14 gives 38400.
  if (auto it = baudOf.find(port); it != baudOf.end()) return it->second;
  auto it = baudCode.find(port);
  if (it == baudCode.end() || it->second < 0 || it->second > 19) return 9600;
  return kRates[it->second];
}

int RecordingSio::sio_GetWriteTimeouts(int port, std::uint32_t& timeoutMs) {
  if (recordCalls) calls.push_back("sio_GetWriteTimeouts(" + std::to_string(port) + ")");
  timeoutMs = writeTimeout;
  return 0;
}

int RecordingSio::sio_SetWriteTimeouts(int port, std::uint32_t timeoutMs) {
  if (recordCalls) calls.push_back("sio_SetWriteTimeouts(" + std::to_string(port) + "," +
                  std::to_string(timeoutMs) + ")");
  writeTimeout = timeoutMs;
  return 0;
}

int RecordingSio::sio_write(int port, const std::uint8_t* buf, int len) {
  if (recordCalls) calls.push_back("sio_write(" + std::to_string(port) + "," + std::to_string(len) + ")");
  // A negative len gives no bytes, yet the return is still len unless forced; onWrite runs even
  // with recording off.
  ByteArray bytes(buf, buf + std::max(len, 0));
  if (recordCalls) {
    written[port].insert(written[port].end(), bytes.begin(), bytes.end());
    writes.push_back(bytes);
  }
  if (onWrite) onWrite(port, bytes);
  return Forced("sio_write", len);
}

int RecordingSio::sio_read(int port, std::uint8_t* buf, int len) {
  // Reads are frequent (every poll); they are not recorded as calls. A closed port
  // delivers nothing; queued bytes wait for it to open.
  if (!open_.count(port)) return -1;
  auto& q = incoming[port];
  int n = 0;
  while (n < len && !q.empty()) {
    buf[n++] = q.front();
    q.pop_front();
  }
  return n;
}

int RecordingSio::sio_probe(int port) {
  // Recorded whatever recordCalls says; probing sets the last error but never opens the port.
  calls.push_back("sio_probe(" + std::to_string(port) + ")");
  int err = 0;
  if (!present.count(port)) {
    auto it = openErrno.find(port);
    err = it == openErrno.end() ? ENOENT : it->second;
  }
  lastError_[port] = err;
  return err;
}

PortKind RecordingSio::KindOf(int port) const {
  auto it = kinds.find(port);
  return it == kinds.end() ? PortKind::Device : it->second;
}

int RecordingSio::LastOpenError(int port) const {
  auto it = lastError_.find(port);
  return it == lastError_.end() ? 0 : it->second;
}

}  // namespace tq70::test
