#pragma once
// Other programs on the machine, as the fault tests need them: a child found by its
// command line, and a program that holds a serial device locked.
#include <sys/types.h>

#include <string>

namespace tq70::test {

// The pid of a child of this process whose command line holds `argument` as one of its
// words, or -1.
pid_t ChildWithArgument(const std::string& argument);

// Another program holding a device: flock(1) keeps an exclusive lock on it (as serial
// programs do) until Release or destruction.
class PortHolder {
 public:
  explicit PortHolder(const std::string& device);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  // True once the lock is taken; false if the device was locked already or flock failed.
  bool Holding() const { return holding_; }
  // Lets go of the device and waits for the program to end.
  void Release();

 private:
  pid_t pid_ = -1;
  int input_ = -1;  // the program's standard input: closing it ends the program
  bool holding_ = false;
};

// Whether a terminal carries the exclusive mark (TIOCEXCL), which keeps every other
// ordinary user out of it.
bool MarkedExclusive(const std::string& device);

}  // namespace tq70::test
