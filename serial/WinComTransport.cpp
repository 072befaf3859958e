// Local ports on Windows: \\.\COMn opened with CreateFile, which the system grants to one
// program at a time. Line settings through the DCB; reads return at once with what has
// arrived (COMMTIMEOUTS); writes wait at most the port's write time-out. System error
// codes become the errno values the rest of the program explains (serial/OpenErrors.h),
// so a technician reads the same reasons as on Linux.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "serial/Transport.h"

namespace tq70 {
namespace {

constexpr int kFailed = -1;

int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:  // a COM port another program holds answers "access denied"
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_PRIVILEGE_NOT_HELD:
      return EPERM;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_REMOVED:
      return ENODEV;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NOT_SUPPORTED:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

int LastErrno() { return ErrnoOf(::GetLastError()); }

BYTE ParityOf(Parity parity) {
  switch (parity) {
    case Parity::Odd: return ODDPARITY;
    case Parity::Even: return EVENPARITY;
    case Parity::Mark: return MARKPARITY;
    case Parity::Space: return SPACEPARITY;
    case Parity::None: break;
  }
  return NOPARITY;
}

HANDLE OpenHandle(const std::string& path) {
  return ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* not shared */, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

class WinComPort final : public Transport {
 public:
  explicit WinComPort(HANDLE h) : h_(h) {}
  ~WinComPort() override { Close(0); }

  int SetLine(const SerialLine& line) override {
    DCB dcb;
    if (int err = ReadState(dcb)) return err;
    dcb.BaudRate = static_cast<DWORD>(line.rate);
    dcb.ByteSize = static_cast<BYTE>(line.dataBits);
    dcb.Parity = ParityOf(line.parity);
    dcb.fParity = line.parity != Parity::None;
    dcb.StopBits = line.twoStopBits ? TWOSTOPBITS : ONESTOPBIT;
    return WriteState(dcb);
  }

  int SetFlowControl(bool hardware, bool xonOutput, bool xoffInput) override {
    DCB dcb;
    if (int err = ReadState(dcb)) return err;
    dcb.fOutxCtsFlow = hardware;
    dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutX = xonOutput;
    dcb.fInX = xoffInput;
    WriteState(dcb);
    return failure_;  // a port without these lines is no failure
  }

  int SetModemLine(ModemLine line, bool raised) override {
    const DWORD function = line == ModemLine::Dtr ? (raised ? SETDTR : CLRDTR) : (raised ? SETRTS : CLRRTS);
    if (!::EscapeCommFunction(h_, function)) Ended(LastErrno());
    return failure_;  // a port without modem lines (a pseudo-terminal under Wine) is no failure
  }

  long Rate() override {
    DCB dcb;
    return ReadState(dcb) == 0 && dcb.BaudRate > 0 ? static_cast<long>(dcb.BaudRate) : kFailed;
  }

  int Write(const std::uint8_t* buf, int len, std::uint32_t timeoutMs) override {
    if (timeoutMs != writeTimeoutMs_) {
      COMMTIMEOUTS t = Timeouts();
      t.WriteTotalTimeoutConstant = timeoutMs;
      if (!::SetCommTimeouts(h_, &t)) {
        Ended(LastErrno());
        return kFailed;
      }
      writeTimeoutMs_ = timeoutMs;
    }
    DWORD done = 0;
    if (!::WriteFile(h_, buf, static_cast<DWORD>(len), &done, nullptr)) Ended(LastErrno());
    return done > 0 || failure_ == 0 ? static_cast<int>(done) : kFailed;
  }

  int Read(std::uint8_t* buf, int len) override {
    if (failure_ != 0) {
      errno = failure_;
      return kFailed;
    }
    if (buf == nullptr || len <= 0) return 0;
    DWORD got = 0;
    if (::ReadFile(h_, buf, static_cast<DWORD>(len), &got, nullptr)) return static_cast<int>(got);
    errno = Ended(LastErrno());
    return kFailed;
  }

  int Failure() const override { return failure_; }

  void Close(std::uint32_t drainMs) override {
    if (h_ == INVALID_HANDLE_VALUE) return;
    if (failure_ == 0) {
      // Written bytes get a moment to leave, then whatever is stuck is dropped: a close
      // must never wait on a line that does not drain.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(drainMs);
      COMSTAT status{};
      DWORD errors = 0;
      while (::ClearCommError(h_, &errors, &status) && status.cbOutQue > 0 &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ::PurgeComm(h_, PURGE_TXABORT | PURGE_TXCLEAR);
    }
    ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

  // Reads that never wait, writes bounded by the write time-out.
  static COMMTIMEOUTS Timeouts(std::uint32_t writeMs = 1000) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = writeMs;
    return t;
  }

 private:
  // Errors after which the port is taken as gone (an adapter pulled out).
  int Ended(int err) {
    if (err == ENODEV) failure_ = EIO;
    return err;
  }
  int ReadState(DCB& dcb) {
    dcb = DCB{};
    dcb.DCBlength = sizeof dcb;
    return ::GetCommState(h_, &dcb) ? 0 : Ended(LastErrno());
  }
  int WriteState(DCB& dcb) { return ::SetCommState(h_, &dcb) ? 0 : Ended(LastErrno()); }

  HANDLE h_;
  int failure_ = 0;
  std::uint32_t writeTimeoutMs_ = 1000;
};

int Open(const std::string& path, std::unique_ptr<Transport>& port) {
  HANDLE h = OpenHandle(path);
  if (h == INVALID_HANDLE_VALUE) return LastErrno();
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(h, &dcb)) {
    ::CloseHandle(h);
    return ENOTTY;  // a file or device that is no serial port
  }
  // A port opens raw, 8-bit clean, without flow control and empty, whatever the last user
  // left; rate, framing and the modem lines are kept until they are set. A port that takes
  // none of it (Wine's pseudo-terminals lack modem lines) still opens: the line settings
  // that follow tell whether it serves.
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  ::SetCommState(h, &dcb);
  COMMTIMEOUTS timeouts = WinComPort::Timeouts();
  if (!::SetCommTimeouts(h, &timeouts)) {
    const int err = LastErrno();
    ::CloseHandle(h);
    return err;
  }
  ::PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  port = std::make_unique<WinComPort>(h);
  return 0;
}

// Opened only to look (the system lets one program hold a port; it is let go at once).
int Probe(const std::string& path) {
  HANDLE h = OpenHandle(path);
  if (h == INVALID_HANDLE_VALUE) return LastErrno();
  ::CloseHandle(h);
  return 0;
}

bool ClaimsAny(const std::string& /*path*/) { return true; }

}  // namespace

const TransportKind kLocalTransport{PortKind::Device, ClaimsAny, Open, Probe};

}  // namespace tq70
