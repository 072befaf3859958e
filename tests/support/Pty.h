#pragma once
// A pseudo-terminal for tests: the test keeps the master side, the code under test
// opens the slave through a symlink in a temporary folder (as a COM override would).
#include <chrono>
#include <cstdint>
#include <string>

#include "core/ByteArray.h"

namespace tq70::test {

class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool Ok() const { return master_ >= 0 && !link_.empty(); }
  int Master() const { return master_; }
  const std::string& SlavePath() const { return slave_; }
  // A symlink to the slave, in a folder of its own.
  const std::string& LinkPath() const { return link_; }

  bool Write(const ByteArray& bytes);
  // Reads until `count` bytes came or the deadline passed; what came.
  ByteArray Read(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(5));
  // The device goes away: the slave side is hung up.
  void CloseMaster();

 private:
  int master_ = -1;
  std::string slave_;
  std::string dir_;
  std::string link_;
};

// The output rate in force on a terminal, read with the kernel's termios2 (any rate);
// 0 when it cannot be read. isOther: the rate has no constant of its own (BOTHER).
std::uint32_t Termios2Rate(int fd, bool& isOther);

}  // namespace tq70::test
