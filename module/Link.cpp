#include "module/Link.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include "protocol/ReplyFrame.h"
#include "serial/Global.h"
#include "serial/cComm.h"

namespace tq70::module {
namespace {

constexpr int kPollMs = 1;
constexpr int kReadChunk = 256;
// Of a line that does not stop, a transaction keeps what the window's port object keeps.
constexpr std::size_t kKeptBytes = cComm::kRecvBuffSize;

bool TimeUp(ITickCounter& ticks, std::uint32_t start, int ms) {
  return TicksSince(ticks.GetTickCount(), start) >= static_cast<std::uint32_t>(std::max(ms, 0));
}

}  // namespace

int FrameGapMs(const SerialLine& line) {
  if (line.rate <= 0) return 0;
  if (line.rate > 19200) return 2;  // 1.75 ms
  const int tenthsOfChars = 35;
  return (tenthsOfChars * line.BitsPerByte() * 1000 + 10 * line.rate - 1) / (10 * line.rate);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

Link::Link(ISioLibrary& sio, ITickCounter& ticks, Pause pause) : sio_(sio), ticks_(ticks), pause_(std::move(pause)) {}

Link::~Link() { Close(); }

int Link::Open(int port, const SerialLine& line) {
  Close();
  if (sio_.sio_open(port) != 0) {
    const int err = sio_.LastOpenError(port);
    return err != 0 ? err : EIO;
  }
  port_ = port;
  if (!SetLine(line)) {
    // The library's own reason (a server that refused or never answered the settings);
    // a refusal it did not explain is still a refusal, not a bad address.
    const int err = sio_.LastOpenError(port);
    Close();
    return err != 0 ? err : ENOTSUP;
  }
  sio_.sio_flowctrl(port_, 0);
  // Input that came before the open answers nothing of ours.
  std::array<std::uint8_t, kReadChunk> buffer{};
  for (std::size_t read = 0; read < kKeptBytes;) {
    const int n = sio_.sio_read(port_, buffer.data(), static_cast<int>(buffer.size()));
    if (n <= 0) break;
    read += static_cast<std::size_t>(n);
  }
  return 0;
}

bool Link::SetLine(const SerialLine& line) {
  if (port_ == 0) return false;
  const std::int32_t code = Global::BaudToCode(line.rate);
  if (code < 0 || sio_.sio_ioctl(port_, code, line.ModeWord()) != 0) return false;
  if (line != line_) late_.reset();  // an answer at the old settings reads as noise at the new
  answerEnd_.reset();
  line_ = line;
  return true;
}

void Link::Attach(int port, const SerialLine& line) {
  Close();
  port_ = port;
  line_ = line;
  attached_ = true;
}

void Link::Close() {
  if (port_ == 0) return;
  if (late_ && !Stopping()) SettleLate(nullptr);
  late_.reset();
  if (!attached_) sio_.sio_close(port_);
  port_ = 0;
  attached_ = false;
}

void Link::Notify(FrameDirection direction, const ByteArray& bytes) const {
  if (observer_) observer_(direction, bytes);
}

void Link::PollPause() {
  if (Stopping()) throw Stopped{};
  pause_(kPollMs);
}

bool Link::Drain() {
  std::array<std::uint8_t, kReadChunk> buffer{};
  ByteArray dropped;
  while (dropped.size() < kKeptBytes) {
    const int n = sio_.sio_read(port_, buffer.data(), static_cast<int>(buffer.size()));
    if (n < 0) return false;
    if (n == 0) break;
    dropped.insert(dropped.end(), buffer.begin(), buffer.begin() + n);
  }
  if (!dropped.empty()) Notify(FrameDirection::Incomplete, dropped);
  return true;
}

bool Link::SettleLate(const Module1::ReplyExpectation* next) {
  if (late_ && (next == nullptr || Module1::CouldAnswerBoth(late_->expected, *next))) {
    ByteArray late;
    for (bool over = false; !over;) {
      over = TimeUp(ticks_, late_->since, late_->allowanceMs);
      if (!ReadInto(late, late_->expected, late_->since, late_->allowanceMs)) {
        late_.reset();
        return false;
      }
      if (!over) PollPause();
    }
    if (!late.empty()) Notify(FrameDirection::Incomplete, late);
  }
  late_.reset();
  return Drain();
}

bool Link::ReadInto(ByteArray& take, const Module1::ReplyExpectation& expected, std::uint32_t start, int ms) {
  std::array<std::uint8_t, kReadChunk> buffer{};
  const std::size_t longest = expected.LongestReply();
  for (bool first = true;; first = false) {
    if (!first && TimeUp(ticks_, start, ms)) return true;  // a line that never runs dry
    const int n = sio_.sio_read(port_, buffer.data(), static_cast<int>(buffer.size()));
    if (n < 0) return false;
    if (n == 0) return true;
    if (take.size() + static_cast<std::size_t>(n) > longest + kKeptBytes) {
      if (Module1::FindReply(expected, take)) return true;
      // An answer not found yet can only begin in the last bytes.
      take.erase(take.begin(), take.end() - static_cast<std::ptrdiff_t>(std::min(take.size(), longest - 1)));
    }
    take.insert(take.end(), buffer.begin(), buffer.begin() + n);
  }
}

void Link::WaitFrameGap() {
  if (!answerEnd_) return;
  // One pause for what is left of it, not a pause per look: the line sets the pace. A
  // tick counted may be most of a millisecond short, so one tick less is taken as passed.
  const int passed = std::max(static_cast<int>(TicksSince(ticks_.GetTickCount(), *answerEnd_)) - 1, 0);
  if (passed < FrameGapMs(line_)) pause_(FrameGapMs(line_) - passed);
  answerEnd_.reset();
}

Exchange Link::Transact(const ByteArray& request, int timeoutMs, int retries, int beginMs) {
  Exchange result;
  const auto expected = Module1::ExpectationOf(request);
  if (!expected) {
    result.status = Exchange::Status::BadRequest;
    return result;
  }
  if (port_ == 0) {
    result.status = Exchange::Status::PortFailed;
    return result;
  }
  for (int attempt = 0; attempt <= std::max(retries, 0); ++attempt) {
    result.attempts = attempt + 1;
    if (!SettleLate(&*expected)) {
      result.status = Exchange::Status::PortFailed;
      return result;
    }
    WaitFrameGap();
    const int size = static_cast<int>(request.size());
    if (sio_.sio_write(port_, request.data(), size) != size) {
      result.status = Exchange::Status::PortFailed;
      return result;
    }
    Notify(FrameDirection::Sent, request);
    const std::uint32_t start = ticks_.GetTickCount();
    ByteArray take;
    for (bool last = false; !last;) {
      // One more look after the time is up, so that bytes that came during the last pause count.
      last = TimeUp(ticks_, start, timeoutMs);
      const bool silent = beginMs > 0 && TimeUp(ticks_, start, beginMs);
      if (!ReadInto(take, *expected, start, timeoutMs)) {
        result.status = Exchange::Status::PortFailed;
        return result;
      }
      if (const auto found = Module1::FindReply(*expected, take)) {
        const auto answer = found->In(take);
        result.reply.assign(answer.begin(), answer.end());
        result.status = found->exception ? Exchange::Status::Exception : Exchange::Status::Reply;
        result.exceptionCode = found->exceptionCode;
        answerEnd_ = ticks_.GetTickCount();
        Notify(FrameDirection::Received, result.reply);
        return result;
      }
      if (silent && take.empty()) break;  // nothing has begun: nobody answers
      if (!last && !TimeUp(ticks_, start, timeoutMs)) PollPause();
    }
    if (!take.empty()) Notify(FrameDirection::Incomplete, take);
    // Its answer may still come: not to the next request it could pass for.
    late_ = Late{*expected, ticks_.GetTickCount(), std::max(timeoutMs, 0)};
  }
  result.status = Exchange::Status::NoReply;
  return result;
}

}  // namespace tq70::module
