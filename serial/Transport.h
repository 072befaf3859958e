#pragma once
// One kind of port behind the serial library (SioPorts): a local terminal, a network
// port, a Windows COM port. Each kind lives in its own file and is one row of the
// platform's transport table; SioPorts picks the row at open by the port's path and then
// only forwards, so a new kind of port adds a file and a row, not a branch per routine.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "serial/SerialLine.h"
#include "serial/SioLibrary.h"

namespace tq70 {

enum class ModemLine { Dtr, Rts };

// One open port. Every routine but Read is called only while Failure() is 0.
class Transport {
 public:
  virtual ~Transport() = default;
  // 0 when the rate and framing are in force, else an errno value.
  virtual int SetLine(const SerialLine& line) = 0;
  // 0, or an errno value; a request the port cannot carry is no failure.
  virtual int SetFlowControl(bool hardware, bool xonOutput, bool xoffInput) = 0;
  virtual int SetModemLine(ModemLine line, bool raised) = 0;
  // The rate in force in bits per second, or -1.
  virtual long Rate() = 0;
  // Writes in order within the time-out: the count written, or -1.
  virtual int Write(const std::uint8_t* buf, int len, std::uint32_t timeoutMs) = 0;
  // Never waits: the count read, 0 when nothing came, -1 (errno set) on an error. Also
  // called after a failure: a port may still hand out what arrived before it.
  virtual int Read(std::uint8_t* buf, int len) = 0;
  // Why the port stopped working (an errno value), 0 while it works.
  virtual int Failure() const = 0;
  // Lets go of the port; written bytes get at most drainMs to leave.
  virtual void Close(std::uint32_t drainMs) = 0;
};

// A row of the transport table.
struct TransportKind {
  PortKind kind;
  // Whether a port's path is of this kind.
  bool (*claims)(const std::string& path);
  // 0 and the open port, or an errno value.
  int (*open)(const std::string& path, std::unique_ptr<Transport>& port);
  // Whether the path could be opened, without disturbing it (ISioLibrary::sio_probe).
  int (*probe)(const std::string& path);
};

// The network ports (serial/NetTransport.cpp) and the platform's local ports
// (serial/TerminalTransport.cpp, or serial/WinComTransport.cpp on Windows).
extern const TransportKind kRawTcpTransport;
extern const TransportKind kRfc2217Transport;
extern const TransportKind kLocalTransport;

// The rows in the order they are asked; the last claims every path.
std::span<const TransportKind* const> Transports();
// The row that claims the path.
const TransportKind& TransportFor(const std::string& path);

}  // namespace tq70
