/*
 * Holds at most one request in flight and gives each frame its role, testing in order: no frame,
 * CRC failed, reply to the request in flight, stray reply, new request. Close needs a request in
 * flight and empties it.
 */
#include "module/listen/Pairer.h"

#include "module/listen/FrameShapes.h"
#include "protocol/ReplyFrame.h"

namespace tq70::listen {

void Pairer::Close(Exchange::Outcome outcome, const HeardFrame* reply, std::vector<ListenEvent>& out) {
  Exchange x;
  x.request = std::move(*inFlight_);
  inFlight_.reset();
  x.outcome = outcome;
  if (reply != nullptr) {
    x.reply = *reply;
    // An exception reply carries its code in byte 2.
    if (outcome == Exchange::Outcome::Exception) x.exceptionCode = reply->bytes[2];
  }
  out.push_back(std::move(x));
}

void Pairer::Take(const HeardFrame& frame, std::vector<ListenEvent>& out) {
  // Time-outs due by this frame's end are emitted before it.
  Tick(frame.endUs, out);
  const auto& bytes = frame.bytes;
  if (frame.check == FrameCheck::NoFrame) {
    out.push_back(RoledFrame{frame, FrameRole::NoFrame});
    return;
  }
  if (frame.check == FrameCheck::CrcFailed) {
    out.push_back(RoledFrame{frame, FrameRole::CrcFailed});
    // What its station sent in answer is broken: the request got no reply it could use.
    const bool fromAsked = inFlight_ && (inFlight_->bytes[0] == bytes[0] || inFlight_->bytes[0] == 0) &&
                           (bytes[1] & ~Module1::kExceptionFlag) == inFlight_->bytes[1] && !IsRequestShape(bytes);
    if (fromAsked) Close(Exchange::Outcome::BadReply, &frame, out);
    return;
  }
  if (inFlight_ && Answers(inFlight_->bytes, bytes)) {
    out.push_back(RoledFrame{frame, FrameRole::Reply});
    Close(IsException(bytes) ? Exchange::Outcome::Exception : Exchange::Outcome::Reply, &frame, out);
    return;
  }
  if (!IsRequestShape(bytes)) {
    out.push_back(RoledFrame{frame, FrameRole::Orphan});
    return;
  }
  if (inFlight_) Close(Exchange::Outcome::TimedOut, nullptr, out);
  out.push_back(RoledFrame{frame, FrameRole::Request});
  inFlight_ = frame;
}

void Pairer::Tick(std::int64_t nowUs, std::vector<ListenEvent>& out) {
  if (inFlight_ && nowUs - inFlight_->endUs > allowanceUs_) Close(Exchange::Outcome::TimedOut, nullptr, out);
}

bool Pairer::Finish() {
  const bool waiting = inFlight_.has_value();
  inFlight_.reset();
  return waiting;
}

}  // namespace tq70::listen
