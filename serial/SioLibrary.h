#pragma once
// The eleven routines of the serial library the port object talks to, a probe for the
// port list and what the console asks about a port. Ports are
// numbered from 1 (COM1). Codes keep the library's meaning: rate codes 0..19 as in
// Global::BaudTable; the mode word ORs parity (0 none, 8 odd, 24 even, 40 mark,
// 56 space), data bits (0..3 for 5..8) and stop bits (0 one, 4 two).
#include <cstdint>

namespace tq70 {

// What stands behind a port number: a local device, or a serial device server reached
// over the network as a raw byte stream (line settings are the server's and cannot be
// changed from here) or with RFC 2217 (line settings are sent to the server).
enum class PortKind { Device, RawTcp, Rfc2217 };

class ISioLibrary {
 public:
  virtual ~ISioLibrary() = default;
  // 0 when the port is now open for this program; anything else is a failure.
  virtual int sio_open(int port) = 0;
  virtual int sio_close(int port) = 0;
  // 0 when the rate and mode are in force.
  virtual int sio_ioctl(int port, int baud, int mode) = 0;
  // Flow mask: 3 hardware, 12 software, OR-ed; 0 none.
  virtual int sio_flowctrl(int port, int mode) = 0;
  virtual int sio_DTR(int port, int mode) = 0;
  virtual int sio_RTS(int port, int mode) = 0;
  // The rate in force on the open port in bits per second (positive), or a negative error.
  virtual long sio_getbaud(int port) = 0;
  virtual int sio_GetWriteTimeouts(int port, std::uint32_t& timeoutMs) = 0;
  virtual int sio_SetWriteTimeouts(int port, std::uint32_t timeoutMs) = 0;
  // Writes the bytes in order, taking at most the write time-out; the count written or < 0.
  virtual int sio_write(int port, const std::uint8_t* buf, int len) = 0;
  // Never waits: the count placed at buf, 0 when nothing came, < 0 on an error.
  virtual int sio_read(int port, std::uint8_t* buf, int len) = 0;

  // Whether the port could be opened, found out without disturbing it or whoever uses
  // it: no settings, no flush, no modem lines, no exclusive mark set or cleared, and a
  // port another program holds is not taken. 0 when it can be opened, else the reason
  // as an errno value (the one LastOpenError then reports). Network ports are not
  // connected to: a well-formed one counts as present, its open tells.
  virtual int sio_probe(int port) = 0;

  // Why the last sio_open or sio_probe of this port failed, or the line settings asked
  // right after an open were refused: an errno value (serial/OpenErrors.h explains each),
  // 0 when it did not fail (or the port was never tried). Lets the console explain a
  // port it could not open or list.
  virtual int LastOpenError(int port) const = 0;

  // What the port number stands for; known without opening it.
  virtual PortKind KindOf(int /*port*/) const { return PortKind::Device; }
  // Whether the user named this port's device (a [Ports] entry) rather than taking the
  // default: such a port is worth explaining even when its device is simply missing.
  virtual bool Named(int /*port*/) const { return false; }
};

}  // namespace tq70
