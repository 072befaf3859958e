/*
 * Relays Modbus RTU between a master's pseudo-terminal and the module's serial port on one
 * background thread, and copies each whole frame to a listening pseudo-terminal. FrameLength cuts
 * the bytes into frames, so a request or reply reaches the listener only once it is complete,
 * while replies go on to the master unframed, as they arrive. The counters are atomics that the
 * test thread reads while Run updates them. WaitUntilOpened checks a process's descriptor links
 * under /proc.
 */
#include "tests/support/TapRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

namespace tq70::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Raw mode passes every byte unchanged, with no echo or line editing that would alter frames.
void MakeRaw(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return;
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
}

// The length of the frame at the start of `b` by the test's own reading of Modbus RTU:
// requests of 03/06 and the block write 10; replies of 03, 06, 10 and exceptions.
std::size_t FrameLength(const Bytes& b, bool reply) {
  // Zero means the length is not yet known: fewer than 3 bytes, or a 0x10 request before its byte
  // count. An exception reply is unit, function, code and two CRC bytes.
  if (b.size() < 3) return 0;
  if (reply && (b[1] & 0x80) != 0) return 5;
  // A 03 reply with byte count 4 is 5 + 4 = 9 bytes; a 03 request is always 8.
  if (b[1] == 0x03) return reply ? 5U + b[2] : 8;
  // A 0x10 request has 7 header bytes, then its data, then the CRC: a byte count of 4 gives 9 + 4
  // = 13.
  if (b[1] == 0x10 && !reply) return b.size() > 6 ? 9U + b[6] : 0;
  return 8;
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  // A non-blocking descriptor may take part of the data or none; each such attempt waits 1 ms, and
  // after 200 attempts any remainder is left unwritten.
  for (int tries = 0; done < size && tries < 200; ++tries) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      ::poll(nullptr, 0, 1);
    }
  }
}

// Bytes gathered into whole frames as they come.
struct Framer {
  Bytes held;
  bool reply;
  template <typename Whole>
  void Add(const std::uint8_t* data, std::size_t n, Whole whole) {
    held.insert(held.end(), data, data + n);
    // Loops while the held bytes contain at least one frame of known length, so several frames
    // from one read each come out and a partial tail waits for the next Add.
    for (std::size_t length = FrameLength(held, reply); length != 0 && held.size() >= length;
         length = FrameLength(held, reply)) {
      Bytes frame(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(length));
      held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(length));
      whole(frame);
    }
  }
};

}  // namespace

TapRelay::TapRelay(const std::string& modulePath, Faults faults) : faults_(faults) {
  if (!master_.Ok() || !listen_.Ok()) return;
  MakeRaw(master_.Master());
  MakeRaw(listen_.Master());
  module_ = ::open(modulePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (module_ < 0) return;
  MakeRaw(module_);
  ok_ = true;
  // The thread starts only after every descriptor is open, so Run never sees module_ at -1.
  thread_ = std::thread([this] { Run(); });
}

TapRelay::~TapRelay() {
  // Run checks stop_ at the top of each pass. The join comes before the close, so Run never uses a
  // closed module_.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (module_ >= 0) ::close(module_);
}

void TapRelay::Run() {
  Framer requests{{}, false};
  Framer replies{{}, true};
  std::uint8_t buf[512];
  while (!stop_) {
    // The poll only waits up to 20 ms for input; every side is then read whichever one is ready.
    pollfd fds[3] = {{master_.Master(), POLLIN, 0}, {module_, POLLIN, 0}, {listen_.Master(), POLLIN, 0}};
    ::poll(fds, 3, 20);
    // A side nobody has open reads as hung up: not a reason to spin.
    bool hungUp = false;
    for (const pollfd& p : fds) hungUp = hungUp || (p.revents & POLLHUP) != 0;
    ssize_t n = ::read(master_.Master(), buf, sizeof buf);
    if (n > 0) {
      requests.Add(buf, static_cast<std::size_t>(n), [&](const Bytes& frame) {
        // The count starts at 1, so a fault value of 0 never matches. A dropped request still
        // reaches the listener.
        const auto count = ++requests_;
        if (static_cast<int>(count) != faults_.dropRequest) WriteAll(module_, frame.data(), frame.size());
        WriteAll(listen_.Master(), frame.data(), frame.size());
      });
    }
    n = ::read(module_, buf, sizeof buf);
    if (n > 0) {
      WriteAll(master_.Master(), buf, static_cast<std::size_t>(n));
      // frame is taken by value, so the spoiled byte changes only the listener's copy; the master
      // already got the reply unchanged above.
      replies.Add(buf, static_cast<std::size_t>(n), [&](Bytes frame) {
        const auto count = ++replies_;
        if (static_cast<int>(count) == faults_.spoilReply) frame[3] ^= 0x21;
        WriteAll(listen_.Master(), frame.data(), frame.size());
      });
    }
    n = ::read(listen_.Master(), buf, sizeof buf);
    // The listener's bytes are only counted, then discarded.
    if (n > 0) fromListener_ += static_cast<std::size_t>(n);
    if (hungUp) ::poll(nullptr, 0, 2);
  }
}

bool WaitUntilOpened(pid_t pid, const std::string& path, int seconds) {
  namespace fs = std::filesystem;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ec;
    // While the process is gone, its fd folder is missing, ec is set and no entries come, so
    // polling goes on until the deadline. The match is on the link target's exact text.
    for (const auto& entry : fs::directory_iterator(fdDir, ec)) {
      std::error_code linkError;
      if (fs::read_symlink(entry.path(), linkError).string() == path) return true;
    }
    ::poll(nullptr, 0, 20);
  }
  return false;
}

}  // namespace tq70::test
