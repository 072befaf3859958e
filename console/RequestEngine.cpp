#include "console/RequestEngine.h"

#include <algorithm>

#include "console/Commands.h"
#include "console/RequestCodes.h"
#include "console/Texts.h"
#include "module/Bus.h"
#include "module/Link.h"
#include "protocol/Codings.h"
#include "protocol/Module1.h"

namespace tq70 {
namespace {


QString Qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

RequestEngine::RequestEngine(ISioLibrary& sio, ITickCounter& ticks, const TimerFactory& makeTimer)
    : sio_(sio),
      ticks_(ticks),
      settleTimer_(makeTimer()),
      pollTimer_(makeTimer()),
      windowTimer_(makeTimer()),
      lateTimer_(makeTimer()) {
  settleTimer_->Stop();
  settleTimer_->SetInterval(kSettleMs);
  // Connected before any borrower's listener: the engine hears each tick first, so that a
  // borrower's restart of the timer in the same tick stands.
  settleConn_ = settleTimer_->Tick.Connect([this] { SettleTick(); });
  windowTimer_->Stop();
  windowConn_ = windowTimer_->Tick.Connect([this] { WindowOver(); });
  lateTimer_->Stop();
  lateTimer_->SetInterval(kLateMs);
  lateConn_ = lateTimer_->Tick.Connect([this] { LateOver(); });
}

RequestEngine::~RequestEngine() {
  settleConn_.Disconnect();
  windowConn_.Disconnect();
  lateConn_.Disconnect();
  commConn_.Disconnect();
  pollConn_.Disconnect();
  comm_.reset();  // stops the poll and closes the port before the timers go
}

void RequestEngine::Start() {
  if (comm_) return;
  allowMonitor_ = true;
  comm_ = std::make_unique<cComm>(sio_, ticks_);
  commConn_ = comm_->OnComm.Connect([this] { OnComm(); });
  comm_->InitObject(*pollTimer_);
  // After the port object's own read at each poll.
  pollConn_ = pollTimer_->Tick.Connect([this] { TakeWholeReply(); });
}

void RequestEngine::Stop() {
  if (!comm_) return;
  Forget();
  // The port object's release: its poll stops and the port is closed (once more, after
  // the window's own close).
  MoveTo(Resting());
  pollTimer_->Stop();
  comm_->CloseComm();
  settleTimer_->Stop();
  LineEnded.Raise(LineEnd::Closed);
}

// The one place the state changes. A reply window runs, and the beginning of an answer
// is held, only while a request awaits its reply.
void RequestEngine::MoveTo(EngineState next) {
  state_ = next;
  if (next == EngineState::Awaiting) {
    windowTimer_->Start();
  } else {
    windowTimer_->Stop();
    held_.clear();
  }
}

// After a detection the engine stays aside until a request goes out, a profile job's
// borrowing included.
EngineState RequestEngine::Resting() const {
  return requestCode_ == code::kDetecting ? EngineState::StandingAside : EngineState::Idle;
}

void RequestEngine::SetRequestCode(std::int32_t code) {
  requestCode_ = code;
  if (state_ == EngineState::Idle || state_ == EngineState::StandingAside) MoveTo(Resting());
}

void RequestEngine::StandAside() {
  Forget();
  SetRequestCode(code::kDetecting);
  LineEnded.Raise(LineEnd::Detecting);
}

bool RequestEngine::Lend() {
  if (state_ == EngineState::Lent || !comm_ || !comm_->PortOpen()) return false;
  Forget();
  settleTimer_->Stop();
  comm_->Lend();
  MoveTo(EngineState::Lent);
  return true;
}

void RequestEngine::TakeBack() {
  if (state_ != EngineState::Lent) return;
  MoveTo(Resting());
  if (comm_ && comm_->PortOpen()) comm_->TakeBack();
}

void RequestEngine::Forget() {
  std::deque<Request> waiting;
  waiting.swap(queue_);
  std::optional<SendOptions> awaited;
  if (state_ == EngineState::Awaiting) {
    awaited = std::move(inFlight_.options);
    MoveTo(Resting());
  }
  late_.reset();
  lateTimer_->Stop();
  if (awaited) Done(*awaited, RequestOutcome::Dropped);
  for (const Request& r : waiting) Done(r.options, RequestOutcome::Dropped);
}

void RequestEngine::Done(const SendOptions& options, RequestOutcome outcome, std::span<const std::uint8_t> reply) {
  if (options.done) options.done(outcome, reply);
}

void RequestEngine::Send(std::int32_t requestCode, const Module1::Request& request, SendOptions options) {
  SendFrame(requestCode, Module1::FrameOf(request), std::move(options));
}

void RequestEngine::SendHexCommand(const QString& hexCommand) {
  SendFrame(requestCode_, Module1::MakeFrame(hexCommand.toStdString()), {});
}

void RequestEngine::SendFrame(std::int32_t requestCode, ByteArray frame, SendOptions options) {
  if (state_ == EngineState::Lent) {
    Done(options, RequestOutcome::NotSent);
    return;
  }
  Request request{requestCode, std::move(frame), std::move(options)};
  if (state_ == EngineState::Awaiting || !queue_.empty() || HeldBack(request)) {
    // The same request already waiting would fill the same fields from the same registers:
    // pressing a button again while it waits adds nothing, and the queue stays short. A
    // request whose sender waits for its end is its own.
    const bool waiting = !request.options.done && std::any_of(queue_.begin(), queue_.end(), [&](const Request& r) {
      return !r.options.done && r.code == request.code && r.frame == request.frame;
    });
    if (!waiting) queue_.push_back(std::move(request));
  } else {
    Transmit(request);
  }
}

void RequestEngine::Transmit(const Request& request) {
  SetRequestCode(request.code);
  if (!comm_ || !comm_->PortOpen()) {
    // A sender that hears the outcome says it in its own way.
    if (request.options.done) {
      Done(request.options, RequestOutcome::NotSent);
    } else {
      PortNotOpen.Raise();
    }
    return;
  }
  DropInHand();
  const std::int32_t written = comm_->SendData(request.frame);
  if (written != static_cast<std::int32_t>(request.frame.size())) {
    // Nothing (or not all of it) reached the line: it is not shown as sent.
    if (allowMonitor_) Log(texts::kSendFailedLabel, request.frame);
    Done(request.options, RequestOutcome::NotSent);
    ReportLostPort();
    return;
  }
  Frames.Raise(module::FrameDirection::Sent, request.frame);
  if (allowMonitor_ && !request.options.quiet) Log(texts::kSendLabel, request.frame);
  const auto expected = Module1::ExpectationOf(request.frame);
  if (expected) {
    inFlight_ = InFlight{request.code, *expected, request.options};
    windowTimer_->SetInterval(request.options.byLength ? LengthRuleWindowMs(request.frame) : ReplyWindowMs(request.frame));
    MoveTo(EngineState::Awaiting);
  }
  ReportLostPort();
  if (!expected) Done(request.options, RequestOutcome::Answered);
}

int RequestEngine::ReplyWindowMs(const ByteArray& frame) const {
  const auto expected = Module1::ExpectationOf(frame);
  const std::size_t reply = expected ? expected->LongestReply() : 0;
  const SerialLine line = comm_ ? comm_->Line() : SerialLine{};
  const int announce = comm_ ? comm_->AnnounceDelayMs() : 2 * cComm::kPollMs;
  return line.WireMs(frame.size()) + line.WireMs(reply) + kTurnaroundMs + announce + kSettleMs;
}

int RequestEngine::LengthRuleWindowMs(const ByteArray& frame) const {
  const auto expected = Module1::ExpectationOf(frame);
  const std::size_t reply = expected ? expected->LongestReply() : 0;
  const SerialLine line = comm_ ? comm_->Line() : SerialLine{};
  // The module's longest turn-around (the one a scan allows), and one poll of the port
  // object: the reply is seen at the poll after it has ended.
  return module::ExchangeWireMs(line, frame.size(), reply) + module::kModuleTurnaroundMs + cComm::kPollMs;
}

// The request on the line is done with (answered, refused or given up): the next one
// that waited goes out.
void RequestEngine::Finish() {
  MoveTo(Resting());
  NextWaiting();
}

void RequestEngine::NextWaiting() {
  while (state_ != EngineState::Awaiting && !queue_.empty() && !HeldBack(queue_.front())) {
    const Request next = std::move(queue_.front());
    queue_.pop_front();
    Transmit(next);
  }
}

// A late answer to the unanswered request would pass for this request's answer.
bool RequestEngine::HeldBack(const Request& request) const {
  if (!late_) return false;
  const auto expected = Module1::ExpectationOf(request.frame);
  return expected && Module1::CouldAnswerBoth(*late_, *expected);
}

// The reply window is a hard limit: what is in hand now answers the request, or nothing
// does, however busy the line still is.
void RequestEngine::WindowOver() {
  windowTimer_->Stop();
  if (state_ != EngineState::Awaiting) return;
  settleTimer_->Stop();
  comm_->ReadNow();
  if (!held_.empty() || comm_->DataLen() > 0) {
    rxFrame_.swap(held_);
    held_.clear();
    if (comm_->DataLen() > 0) {
      const ByteArray got = comm_->GetData();
      rxFrame_.insert(rxFrame_.end(), got.begin(), got.end());
    }
    if (Answered()) return;
    ShowInvalid(rxFrame_);
  }
  const std::int32_t missed = inFlight_.code;
  const SendOptions options = inFlight_.options;
  late_ = inFlight_.expected;
  lateTimer_->Start();
  Finish();
  Done(options, RequestOutcome::Missed);
  ReplyMissed.Raise(missed);
}

void RequestEngine::LateOver() {
  lateTimer_->Stop();
  late_.reset();
  NextWaiting();
}

// Bytes in hand when a request goes out came before it: they answer nothing of it.
void RequestEngine::DropInHand() {
  comm_->ReadNow();
  if (held_.empty() && comm_->DataLen() == 0) return;
  ByteArray bytes;
  bytes.swap(held_);
  if (comm_->DataLen() > 0) {
    const ByteArray got = comm_->GetData();
    bytes.insert(bytes.end(), got.begin(), got.end());
  }
  settleTimer_->Stop();
  ShowInvalid(bytes);
}

void RequestEngine::ShowInvalid(const ByteArray& bytes) {
  Frames.Raise(module::FrameDirection::Incomplete, bytes);
  if (allowMonitor_) Monitor.Raise(texts::kInvalidTake + Qs(Module1::GetHEXString(bytes)));
}

void RequestEngine::Log(const QString& label, std::span<const std::uint8_t> bytes) {
  Monitor.Raise(texts::FrameLine(label, Qs(Module1::GetHEXString(ByteArray(bytes.begin(), bytes.end())))));
}

// A port whose device went away while open (an adapter pulled out) takes and delivers
// nothing until it is closed, and the library reports no rate for it any more. The
// operator hears of it once per opening, at the first command that went nowhere.
void RequestEngine::ReportLostPort() {
  const std::int32_t port = comm_->Settings().Port;
  if (portLossReported_ || sio_.sio_getbaud(port) > 0) return;
  portLossReported_ = true;
  Monitor.Raise(texts::PortLost(port));
  LineEnded.Raise(LineEnd::Lost);
}

void RequestEngine::OnComm() {
  if (state_ == EngineState::StandingAside) return;
  settleTimer_->Stop();
  settleTimer_->Start();
}

// A request taken by its length is answered at the first poll that holds its whole reply;
// a take that is not (yet) one waits in hand for its rest or the end of the window.
void RequestEngine::TakeWholeReply() {
  if (state_ != EngineState::Awaiting || !inFlight_.options.byLength) return;
  if (!comm_ || comm_->DataLen() == 0) return;
  const ByteArray got = comm_->GetData();
  held_.insert(held_.end(), got.begin(), got.end());
  if (!Module1::FindReply(inFlight_.expected, held_)) return;
  rxFrame_.swap(held_);
  held_.clear();
  settleTimer_->Stop();
  Answered();
}

void RequestEngine::SettleTick() {
  settleTimer_->Stop();
  if (state_ != EngineState::StandingAside) ParseResponse();
}

void RequestEngine::ParseResponse() {
  if (state_ == EngineState::StandingAside || !comm_) return;
  if (comm_->DataLen() == 0) return;  // nothing came (another reader took it)
  rxFrame_.swap(held_);
  held_.clear();
  const ByteArray got = comm_->GetData();
  rxFrame_.insert(rxFrame_.end(), got.begin(), got.end());
  if (state_ == EngineState::Awaiting && Answered()) return;
  // The rest of an answer begun may still come while the window is open.
  if (state_ == EngineState::Awaiting && Module1::BeginsAnswer(inFlight_.expected, rxFrame_)) {
    held_ = rxFrame_;
    return;
  }
  // Noise, a foreign frame, our own request echoed, a reply too late for its window:
  // shown, never decoded.
  ShowInvalid(rxFrame_);
}

// Decodes and logs the answer the take holds for the request in flight, and ends it.
bool RequestEngine::Answered() {
  const auto found = Module1::FindReply(inFlight_.expected, rxFrame_);
  if (!found) return false;
  const auto frame = found->In(rxFrame_);
  Frames.Raise(module::FrameDirection::Received, frame);
  const SendOptions options = inFlight_.options;
  if (found->exception) {
    if (!options.quiet) {
      if (allowMonitor_) Log(texts::kRecvLabel, frame);
      Monitor.Raise(texts::Refused(frame[1] & ~Module1::kExceptionFlag, found->exceptionCode));
    }
  } else {
    Decode(frame);
    if (allowMonitor_ && !options.quiet) Log(texts::kRecvLabel, frame);
  }
  const ByteArray reply(frame.begin(), frame.end());
  Finish();
  Done(options, found->exception ? RequestOutcome::Refused : RequestOutcome::Answered, reply);
  return true;
}

void RequestEngine::Decode(std::span<const std::uint8_t> frame) {
  for (const DecodeStep& step : DecodeStepsFor(inFlight_.code)) {
    const auto k = static_cast<std::size_t>(step.byte);
    const std::size_t width = step.kind == StepKind::ListLow ? 1 : 2;
    if (k + width > frame.size()) continue;  // the frame is too short for this field
    DecodedValue v;
    v.field = step.field;
    switch (step.kind) {
      case StepKind::TenthsFault:
        Module1::byte_to_Integer(nums_, frame[k], frame[k + 1]);
        v.text = Qs(Module1::TemperatureText(nums_));
        break;
      case StepKind::Tenths:
        Module1::byte_to_Integer(nums_, frame[k], frame[k + 1]);
        v.text = Qs(Module1::TenthsText(nums_));
        break;
      case StepKind::Unsigned:
        v.text = Qs(Module1::UnsignedText(frame[k], frame[k + 1]));
        break;
      case StepKind::ListLow:
        v.isListPosition = true;
        v.position = frame[k];
        break;
      case StepKind::ListWhole:
        v.isListPosition = true;
        v.position = frame[k] * 256 + frame[k + 1];
        break;
    }
    Decoded.Raise(v);
  }
}

}  // namespace tq70
