#pragma once
// The request/response engine, without widgets: it owns the port object and the settle
// timer, sends a composed request with the code its reply is to be decoded under, and
// reports what the reply carries (field values, monitor lines) through events. The
// window applies those events to its controls.
//
// One request is on the line at a time. A request made while another awaits its reply
// waits until that reply is decoded or its reply window has passed, then goes out. A
// take is decoded only when it holds a frame that answers the request in flight (its
// station, function, length and CRC, after an adapter's echo of the request); an
// exception reply is named, not decoded, and a take that answers nothing is shown as
// such. A take that is the beginning of an answer waits for its rest while the window is
// open. The window is a hard limit: when it has passed, what is in hand is decided on at
// once. After a request went unanswered, a request its late answer could pass for waits
// one turnaround more; bytes in hand when a request goes out answer nothing of it.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <QString>

#include "core/ByteArray.h"
#include "core/Event.h"
#include "core/TickCounter.h"
#include "core/Timer.h"
#include "module/Link.h"
#include "protocol/ReplyFrame.h"
#include "protocol/Request.h"
#include "serial/Settle.h"
#include "serial/SioLibrary.h"
#include "serial/cComm.h"

namespace tq70 {

// One field's new value from a reply: a text for a box, or a position for a list (the
// window leaves a list as it is when the position lies outside it).
struct DecodedValue {
  std::string field;
  bool isListPosition = false;
  QString text;
  int position = -1;
};

// How a request sent with a completion callback ended.
enum class RequestOutcome {
  Answered,  // its reply came and was decoded (the frame is handed over)
  Refused,   // the module answered with an exception
  Missed,    // no reply that answers it within its window
  NotSent,   // the port was closed or the frame could not be written
  Dropped,   // forgotten before it was answered (port closed, detection, stop)
};

// Why the line stopped being the engine's to use.
enum class LineEnd { Closed, Detecting, Lost };

// Where the engine stands. MoveTo is the one place that changes it.
enum class EngineState {
  Idle,           // nothing on the line: a request goes out at once (unless held back)
  Awaiting,       // a request is on the line; its reply window runs
  Lent,           // a profile job has the open port; requests are not sent
  StandingAside,  // a detector has the port and the settle timer (RequestCode -1)
};

// Per-request options: a quiet request's frame and reply are not written to the monitor
// (its decoded values still go out); done hears how the request ended.
struct SendOptions {
  bool quiet = false;
  std::function<void(RequestOutcome, std::span<const std::uint8_t> reply)> done;
  // The reply is taken as soon as it is whole by the Modbus length rule (at the port
  // object's next poll), not after the line's silence and the settle time, and the
  // request waits LengthRuleWindowMs for it: the bus window's scan and poll, paced by the
  // wire. The window's own buttons keep the burst-and-settle timing.
  bool byLength = false;
};

class RequestEngine {
 public:
  static constexpr int kSettleMs = tq70::kSettleMs;
  // How long a module may take to begin its reply (the usual Modbus master's allowance).
  static constexpr int kTurnaroundMs = 1000;
  // After a request went unanswered, its late answer may still begin within one more
  // turnaround: a request that answer could pass for waits that long.
  static constexpr int kLateMs = kTurnaroundMs;

  using TimerFactory = std::function<std::unique_ptr<ITimer>()>;
  // The library and tick counter must outlive the engine. The factory makes the settle
  // timer, the port object's poll timer, the reply-window timer and the late-answer
  // timer, in that order.
  RequestEngine(ISioLibrary& sio, ITickCounter& ticks, const TimerFactory& makeTimer);
  ~RequestEngine();
  RequestEngine(const RequestEngine&) = delete;
  RequestEngine& operator=(const RequestEngine&) = delete;

  // Creates the port object and lends it the poll timer; the monitor is on from here.
  void Start();
  // Stops the poll, closes the port and stops the settle timer; the port object stays
  // for any step still running on the stack.
  void Stop();

  // Sends the request now, or after the one on the line (a request the same as one
  // already waiting is not queued twice); its reply is decoded under requestCode.
  // A request with a done callback is never merged with another.
  void Send(std::int32_t requestCode, const Module1::Request& request, SendOptions options = {});
  // Frames one HexCommand (MakeFrame) and sends it as Send does, under the RequestCode
  // that stands. Text that is no HexCommand is its caller's mistake: HexTextError, and
  // nothing is sent.
  void SendHexCommand(const QString& hexCommand);
  void ParseResponse();

  // The engine stands aside while a detector holds the port and the settle timer; what
  // waited or awaited a reply is dropped.
  void StandAside();
  // Lends the open port to a job that talks to the module itself (a profile read or
  // write): what waited or awaited a reply is dropped and requests made meanwhile are not
  // sent (NotSent). False when no port is open or it is lent already.
  bool Lend();
  // The port back from the job, at the settings it was opened with.
  void TakeBack();
  bool Lent() const { return state_ == EngineState::Lent; }
  // The port was opened (a later loss of it is said again) or closed (nothing waits).
  void PortOpened() { portLossReported_ = false; }
  void PortClosed() {
    Forget();
    MoveTo(Resting());
    LineEnded.Raise(LineEnd::Closed);
  }
  // Says once that the open port's device went away, if it did.
  void CheckPortLost() {
    if (comm_ && comm_->PortOpen()) ReportLostPort();
  }

  EngineState State() const { return state_; }
  // The code the reply in hand is decoded under; kDetecting (-1) while standing aside.
  // Setting kDetecting stands aside, any other code ends that, once nothing is on the line.
  std::int32_t RequestCode() const { return requestCode_; }
  void SetRequestCode(std::int32_t code);
  const ByteArray& RxFrame() const { return rxFrame_; }
  void ClearRxFrame() { rxFrame_.clear(); }
  float Nums() const { return nums_; }
  bool AllowMonitor() const { return allowMonitor_; }
  void SetAllowMonitor(bool on) { allowMonitor_ = on; }
  // A request is on the line, awaiting its reply.
  bool Awaiting() const { return state_ == EngineState::Awaiting; }
  std::size_t Waiting() const { return queue_.size(); }
  // The reply window of a request frame at the line's settings in force.
  int ReplyWindowMs(const ByteArray& frame) const;
  // The reply window of a request taken by its length: the request, the longest reply
  // and the gap before it on the wire, and the module's turnaround.
  int LengthRuleWindowMs(const ByteArray& frame) const;

  cComm* Comm() const { return comm_.get(); }
  ITimer& SettleTimer() const { return *settleTimer_; }
  ITimer& PollTimer() const { return *pollTimer_; }

  Event<const DecodedValue&> Decoded;
  Event<const QString&> Monitor;        // one monitor line (or several, CR LF between)
  Event<> PortNotOpen;                  // the operator is told the port is closed
  Event<std::int32_t> ReplyMissed;      // no answer to a request within its window
  Event<LineEnd> LineEnded;             // closed, lent to a detector, or its device went away
  // Every frame sent and every answer taken, and bytes that answered nothing, quiet
  // requests included (for captures).
  Event<module::FrameDirection, std::span<const std::uint8_t>> Frames;

 private:
  struct Request {
    std::int32_t code;
    ByteArray frame;
    SendOptions options;
  };
  struct InFlight {
    std::int32_t code;
    Module1::ReplyExpectation expected;
    SendOptions options;
  };
  static void Done(const SendOptions& options, RequestOutcome outcome, std::span<const std::uint8_t> reply = {});

  void MoveTo(EngineState next);
  // Where the engine rests when nothing is on the line and the port is not lent.
  EngineState Resting() const;

  void SendFrame(std::int32_t requestCode, ByteArray frame, SendOptions options);
  void Transmit(const Request& request);
  void Finish();
  void NextWaiting();
  bool HeldBack(const Request& request) const;
  void Forget();
  void WindowOver();
  void LateOver();
  bool Answered();
  void DropInHand();
  void ShowInvalid(const ByteArray& bytes);
  void Decode(std::span<const std::uint8_t> frame);
  void OnComm();
  void TakeWholeReply();
  void SettleTick();
  void ReportLostPort();
  void Log(const QString& label, std::span<const std::uint8_t> bytes);

  ISioLibrary& sio_;
  ITickCounter& ticks_;
  std::unique_ptr<ITimer> settleTimer_;
  std::unique_ptr<ITimer> pollTimer_;
  std::unique_ptr<ITimer> windowTimer_;
  std::unique_ptr<ITimer> lateTimer_;
  std::unique_ptr<cComm> comm_;
  std::int32_t requestCode_ = 0;
  ByteArray rxFrame_;
  float nums_ = 0;
  bool allowMonitor_ = false;
  bool portLossReported_ = false;
  EngineState state_ = EngineState::Idle;
  InFlight inFlight_{};  // the request awaiting its reply, while Awaiting
  ByteArray held_;  // the beginning of an answer, waiting for its rest
  std::optional<Module1::ReplyExpectation> late_;  // unanswered; its answer may still come
  std::deque<Request> queue_;
  ScopedConnection settleConn_, windowConn_, lateConn_, commConn_, pollConn_;
};

}  // namespace tq70
