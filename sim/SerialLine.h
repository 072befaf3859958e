#pragma once
// The line the module is wired to: either a pseudo-terminal created here, with a symbolic
// link for the console to open, or an existing serial device.
#include <memory>
#include <optional>
#include <string>

#include "LineSettings.h"

namespace tq70::sim {

class SerialLine {
 public:
  // Creates a pseudo-terminal, sets its slave side to raw mode at `line`, keeps a slave
  // descriptor open (so that the master never reads EIO while no one has the port open)
  // and points `linkPath` at the slave. An old symbolic link is replaced; any other file
  // there is refused. Null with `error` set when that fails.
  static std::unique_ptr<SerialLine> CreatePty(const std::string& linkPath, const LineParams& line,
                                               std::string& error);
  // Opens a serial device and sets it to `line`.
  static std::unique_ptr<SerialLine> OpenDevice(const std::string& path, const LineParams& line,
                                                std::string& error);
  ~SerialLine();
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  int Fd() const { return fd_; }
  bool IsPty() const { return slaveFd_ >= 0; }
  // What the other end set the line to, as far as the terminal tells (pseudo-terminal only).
  std::optional<LineParams> PeerParams() const;
  // The module's own settings changed: a device follows them, a pseudo-terminal does not
  // (its settings belong to the program on the other side).
  std::string Follow(const LineParams& line);
  // "/tmp/x -> /dev/pts/3" or the device path.
  std::string Name() const;

 private:
  SerialLine() = default;

  int fd_ = -1;
  int slaveFd_ = -1;
  std::string path_;      // device, or the pseudo-terminal's slave
  std::string linkPath_;  // the symbolic link, pseudo-terminal only
};

}  // namespace tq70::sim
