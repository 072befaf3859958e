#pragma once
// The serial library over the platform's ports and serial device servers. COM numbers go
// through a PortMap to device paths or network ports (tcp://, rfc2217://, see NetPort);
// the path picks the transport (serial/Transport.h) that does the work. Reads never
// wait; writes wait for room only until the port's write time-out runs out. A device
// that goes away while open (a USB adapter pulled out), or a connection that is lost,
// turns the port into one that delivers nothing and takes nothing until it is closed;
// nothing is printed.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "serial/PortMap.h"
#include "serial/SioLibrary.h"
#include "serial/Transport.h"

namespace tq70 {

class SioPorts final : public ISioLibrary {
 public:
  static constexpr std::uint32_t kDefaultWriteTimeoutMs = 1000;

  explicit SioPorts(PortMap map = {});
  // Closes every port still open.
  ~SioPorts() override;
  SioPorts(const SioPorts&) = delete;
  SioPorts& operator=(const SioPorts&) = delete;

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
  // ENOENT missing, EACCES not permitted, EBUSY held (here or elsewhere), ENODEV a number
  // without a device, ENOTTY a path that is no terminal, EISDIR a folder, ELOOP and
  // ENAMETOOLONG bad paths, kErrControllingTerminal a controlling terminal; for network
  // ports those of NetPort::Open and NetPort::SetLine, EINVAL a malformed address.
  int LastOpenError(int port) const override;
  PortKind KindOf(int port) const override;
  bool Named(int port) const override { return map_.Overrides().count(port) != 0; }

  // Why an open port stopped working (an errno value; EIO after a hang-up, ECONNRESET
  // for a lost connection); 0 while it works or when it is not open.
  int PortError(int port) const;

  const PortMap& Map() const { return map_; }
  PortMap& Map() { return map_; }

 private:
  struct OpenPort {
    std::unique_ptr<Transport> transport;
    std::uint32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
  };

  // The open port, or nullptr (errno set to EBADF) when the number is not open here.
  OpenPort* Find(int port);
  // The open and still working port, or nullptr (errno set to why).
  OpenPort* Working(int port);

  PortMap map_;
  std::map<int, OpenPort> open_;
  std::map<int, int> lastOpenError_;
};

}  // namespace tq70
