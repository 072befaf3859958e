#pragma once
// Requests paired with the replies that follow them on a line we only hear. A good frame
// that answers the request in flight (same station, same function or its exception, the
// reply's shape) is its reply; any other request-shaped frame is a new request, and the
// request before it, unanswered, has timed out. A request also times out when no reply
// has come within kReplyAllowanceMs. A frame that answers nothing is a reply without a
// request; a frame that failed its CRC or is no frame is shown as such, never decoded.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "module/listen/FrameCutter.h"

namespace tq70::listen {

// The longest a listener waits for a reply before it counts a time-out: the module
// library's reply time-out (module::Timing), the usual master's allowance.
inline constexpr int kReplyAllowanceMs = 1000;

// What a frame was on the line.
enum class FrameRole {
  Request,
  Reply,
  Orphan,     // a good frame that answers no request in flight
  CrcFailed,  // its CRC fails: counted, never decoded
  NoFrame,    // bytes that are no frame
};

struct RoledFrame {
  HeardFrame frame;
  FrameRole role = FrameRole::Request;
};

struct Exchange {
  enum class Outcome {
    Reply,      // a normal reply
    Exception,  // an exception reply; its code in exceptionCode
    TimedOut,   // nothing answered it before the next request or the allowance
    BadReply,   // what came from its station failed the CRC
  };
  HeardFrame request;
  std::optional<HeardFrame> reply;
  Outcome outcome = Outcome::TimedOut;
  std::uint8_t exceptionCode = 0;
  // From the end of the request to the end of its reply, as heard.
  double ReplyMs() const { return reply ? static_cast<double>(reply->endUs - request.endUs) / 1000.0 : 0.0; }
  // The station of the exchange: the one that answered a request to station 0.
  std::uint8_t Station() const { return reply && request.bytes[0] == 0 ? reply->bytes[0] : request.bytes[0]; }
};

// What listening hears, in the order it happened: each frame with its role, and each
// exchange once it has ended.
using ListenEvent = std::variant<RoledFrame, Exchange>;

class Pairer {
 public:
  explicit Pairer(int allowanceMs = kReplyAllowanceMs) : allowanceUs_(static_cast<std::int64_t>(allowanceMs) * 1000) {}

  // One frame as the cutter gave it: the exchange it shows has ended (a time-out made
  // plain by the next request), the frame with its role, the exchange it ends (its reply).
  void Take(const HeardFrame& frame, std::vector<ListenEvent>& out);
  // The request in flight times out once its allowance has passed by nowUs.
  void Tick(std::int64_t nowUs, std::vector<ListenEvent>& out);
  // The end of listening: a request still waiting is left out (it may yet be answered);
  // true when one was waiting.
  bool Finish();
  bool Waiting() const { return inFlight_.has_value(); }

 private:
  void Close(Exchange::Outcome outcome, const HeardFrame* reply, std::vector<ListenEvent>& out);

  std::int64_t allowanceUs_;
  std::optional<HeardFrame> inFlight_;
};

}  // namespace tq70::listen
