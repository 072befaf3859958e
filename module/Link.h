#pragma once
// A synchronous Modbus RTU master over the serial library: one request out, its reply
// in. A reply ends by its length (FindReply: station, function, length, CRC, after an
// adapter's echo), so a transaction is over the moment the last byte of its answer is
// read; nothing waits for a silence. An attempt ends at its time-out however busy the
// line, keeping at most the longest reply and a receive buffer's worth. Bytes left on the
// line are dropped (and shown) before the next request; after an unanswered attempt, the
// next request its late answer could pass for (a retry included) waits one time-out more,
// and so does closing the port, so that a late answer reaches no request.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/ByteArray.h"
#include "protocol/ReplyFrame.h"
#include "serial/SerialLine.h"
#include "serial/SioLibrary.h"
#include "core/TickCounter.h"

namespace tq70::module {

// Incomplete: bytes that answered nothing (shown as not valid).
enum class FrameDirection { Sent, Received, Incomplete };

struct Exchange {
  enum class Status {
    Reply,      // a normal answer in `reply`
    Exception,  // an exception answer in `reply`, its code in exceptionCode
    NoReply,    // nothing complete came back in any attempt
    PortFailed, // the port took no request or delivered an error
    BadRequest, // the frame is not one the length rule can follow; nothing sent
  };
  Status status = Status::NoReply;
  ByteArray reply;
  std::uint8_t exceptionCode = 0;
  int attempts = 0;
};

class Link {
 public:
  // Waits about `ms` milliseconds between two looks at the port (the real program sleeps,
  // a test advances its clock and feeds bytes).
  using Pause = std::function<void(int ms)>;
  using FrameObserver = std::function<void(FrameDirection, const ByteArray&)>;

  Link(ISioLibrary& sio, ITickCounter& ticks, Pause pause);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Opens COM `port` at these settings and drops what waited on it; 0, or the errno of
  // the failure: the library's LastOpenError, for the open and for settings the port
  // refused (ENOTSUP when it gave no reason). A port already open is closed first.
  int Open(int port, const SerialLine& line);
  // Uses a port another part of the program holds open, set to `line` already; Close
  // then gives it back open (at whatever settings the link left it).
  void Attach(int port, const SerialLine& line);
  // New settings on the open port; false when the port refuses them.
  bool SetLine(const SerialLine& line);
  // Waits out the late answer of an unanswered request first (what comes is shown and
  // dropped), then lets the port go.
  void Close();
  bool IsOpen() const { return port_ != 0; }
  int Port() const { return port_; }
  const SerialLine& Line() const { return line_; }

  // Every frame sent and every answer taken (for --verbose and the window's monitor).
  void SetObserver(FrameObserver observer) { observer_ = std::move(observer); }

  // Asked before each pause while waiting for the module: true ends the wait there. The
  // transaction under way throws Stopped (no std::exception, so that nothing takes it for
  // a failure of the module), and Close then lets the port go without waiting out a late
  // answer. For Ctrl+C and a Cancel button.
  struct Stopped {};
  using StopCheck = std::function<bool()>;
  void SetStopCheck(StopCheck stop) { stop_ = std::move(stop); }
  const StopCheck& GetStopCheck() const { return stop_; }

  // Sends `request` (a whole frame with its CRC) and waits up to timeoutMs for its answer,
  // sending it again up to `retries` more times when none comes. With beginMs > 0 an
  // attempt that has received nothing at all by then ends there: no module is answering
  // (what a scan of silent stations saves). A request follows the previous answer only
  // after the 3.5-character silence that lets every module on the line see that answer end.
  Exchange Transact(const ByteArray& request, int timeoutMs, int retries, int beginMs = 0);

 private:
  // The request whose attempt went unanswered, and since when: its answer may still come
  // for one more time-out.
  struct Late {
    Module1::ReplyExpectation expected;
    std::uint32_t since = 0;
    int allowanceMs = 0;
  };
  // Drops whatever waits on the port (a flooding line gives a receive buffer's worth) and
  // shows it; false when the port reports an error.
  bool Drain();
  // Before `next` goes out (nothing: the port is let go): waits out a late answer that
  // could pass for its answer, showing and dropping what comes; then drains.
  bool SettleLate(const Module1::ReplyExpectation* next);
  // Reads what waits into `take` until nothing does or `deadline` ms since `start` have
  // passed, keeping at most the longest reply and a receive buffer's worth; false on a
  // port error.
  bool ReadInto(ByteArray& take, const Module1::ReplyExpectation& expected, std::uint32_t start, int deadline);
  void Notify(FrameDirection direction, const ByteArray& bytes) const;
  bool Stopping() const { return stop_ && stop_(); }
  // The pause between two looks at the port, unless asked to stop (then throws Stopped).
  void PollPause();
  // Waits until the silence after the last answer has lasted FrameGapMs.
  void WaitFrameGap();

  ISioLibrary& sio_;
  ITickCounter& ticks_;
  Pause pause_;
  FrameObserver observer_;
  StopCheck stop_;
  int port_ = 0;
  bool attached_ = false;  // the port is someone else's: never closed here
  SerialLine line_;
  std::optional<Late> late_;
  std::optional<std::uint32_t> answerEnd_;  // when the last answer was complete
};

// The silence that ends a frame, 3.5 characters at these settings (1.75 ms above 19200 bit/s,
// as Modbus RTU fixes it), in whole milliseconds rounded up.
int FrameGapMs(const SerialLine& line);

// The wire time of one exchange: the request, the silence that ends it (as four whole
// characters) and a reply of `replyBytes`, in whole milliseconds rounded up.
inline int ExchangeWireMs(const SerialLine& line, std::size_t requestBytes, std::size_t replyBytes) {
  constexpr std::size_t kGapChars = 4;
  return line.WireMs(requestBytes + kGapChars + replyBytes);
}

// The real program's pause: sleeps the thread.
void SleepMs(int ms);

}  // namespace tq70::module
