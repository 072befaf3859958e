/*
 * Runs one network port over a non-blocking socket, without threads. Each public call first pumps
 * the socket into inbox_; in Telnet mode the decoder splits what arrives into data, COM port
 * answers kept per command in answers_, and negotiation replies queued in outQueue_. Flush sends
 * that queue ahead of any new data. Waiting is bounded by deadlines: Send polls for room, and
 * WaitFor polls for input until a condition holds. Once Lose sets failure_, reads drain inbox_ and
 * then fail, and writes and line settings return the failure.
 */
#include "serial/NetPort.h"

#include <algorithm>
#include <cerrno>

#include "serial/NetConnect.h"
#include "serial/Sockets.h"

namespace tq70 {
namespace {

using telnet::ComPortCmd;

constexpr std::size_t kInboxLimit = 64 * 1024;   // more waits in the socket
// Wire bytes one look at the socket takes in: a server that never stops sending (Telnet
// commands fill no inbox) cannot hold a read, a wait or the window's poll past its time.
constexpr std::size_t kPumpLimit = 64 * 1024;
constexpr std::size_t kOutQueueLimit = 4096;     // a peer that never reads gets no more replies
constexpr ComPortCmd kLineCommands[] = {ComPortCmd::SetBaudRate, ComPortCmd::SetDataSize,
                                        ComPortCmd::SetParity, ComPortCmd::SetStopSize};

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

std::size_t Slot(ComPortCmd cmd) { return static_cast<std::size_t>(cmd); }

}  // namespace

NetPort::~NetPort() {
  if (fd_ < 0) return;
  // A deadline of now sends only what the socket takes at once, so closing never waits on a peer
  // that stopped reading.
  Flush(Clock::now());
  net::CloseSocket(fd_);
}

int NetPort::Fail(int err) {
  errno = err;
  return -1;
}

int NetPort::Open(const NetAddress& address, std::chrono::milliseconds budget) {
  const auto deadline = Clock::now() + budget;
  const net::Connected c = net::ConnectWithin(address.host, address.port, budget);
  // An errno value is returned, not -1, and fd_ stays -1.
  if (c.fd < 0) return c.error;
  fd_ = c.fd;
  mode_ = address.mode;
  if (mode_ == NetMode::RawTcp) return 0;

  outQueue_ = options_.Start();
  Flush(deadline);
  WaitFor([&] { return options_.ComPortAgreed() || options_.ComPortRefused(); }, deadline);
  // The order matters: a hang-up is reported before a refusal. A plain timeout is told apart from
  // a server that was stuck in an overlong subnegotiation.
  if (failure_ != 0) return ECONNRESET;
  if (options_.ComPortRefused()) return EPROTONOSUPPORT;
  if (options_.ComPortAgreed()) return 0;
  return decoder_.Overlong() != 0 ? EPROTO : ETIMEDOUT;
}

void NetPort::Lose() { failure_ = ECONNRESET; }

void NetPort::Pump() {
  std::uint8_t buf[4096];
  std::size_t taken = 0;
  // The loop stops at would-block, at a full inbox, or after 64 KiB of wire bytes in this call.
  // Telnet commands add nothing to inbox_, so that last limit lets a call return even from a
  // server that keeps streaming commands.
  while (failure_ == 0 && inbox_.size() < kInboxLimit && taken < kPumpLimit) {
    const long n = net::ReceiveSome(fd_, buf, sizeof buf);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      Take(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      Lose();  // the server closed the connection
    } else if (errno == EINTR) {
      continue;
    } else {
      if (errno != EAGAIN && errno != EWOULDBLOCK) Lose();
      break;
    }
  }
  // Negotiation replies queued by Take go out now, without waiting for room.
  if (failure_ == 0) Flush(Clock::now());
}

void NetPort::Take(const std::uint8_t* bytes, std::size_t n) {
  if (mode_ == NetMode::RawTcp) {
    inbox_.insert(inbox_.end(), bytes, bytes + n);
    return;
  }
  telnet::Bytes data;
  std::vector<telnet::Command> commands;
  decoder_.Feed({bytes, n}, data, commands);
  inbox_.insert(inbox_.end(), data.begin(), data.end());
  for (const auto& c : commands) {
    if (c.verb == telnet::kSb) {
      if (auto answer = telnet::ParseComPortAnswer(c)) {
        answers_[Slot(answer->cmd)] = answer->value;
        // A reported rate of 0 leaves rate_ as it was.
        if (answer->cmd == ComPortCmd::SetBaudRate && answer->value != 0) rate_ = answer->value;
      }
    } else {
      const telnet::Bytes reply = options_.Answer(c.verb, c.option);
      // A reply that would push the queue past kOutQueueLimit is dropped whole, never cut in half.
      if (outQueue_.size() + reply.size() <= kOutQueueLimit) {
        outQueue_.insert(outQueue_.end(), reply.begin(), reply.end());
      }
    }
  }
}

std::size_t NetPort::Send(const std::uint8_t* bytes, std::size_t n, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < n && failure_ == 0) {
    const long w = net::SendSome(fd_, bytes + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      Lose();
      break;
    }
    // Reached on EAGAIN or on a zero-byte send: the loop waits for room, but only until the
    // deadline.
    const int waitMs = RemainingMs(deadline);
    if (waitMs == 0) break;
    net::PollFd pfd{};
    pfd.fd = static_cast<decltype(pfd.fd)>(fd_);
    pfd.events = POLLOUT;
    if (net::PollSocket(pfd, waitMs) < 0 && errno != EINTR) break;
  }
  return done;
}

bool NetPort::Flush(Clock::time_point deadline) {
  if (!outQueue_.empty()) {
    const std::size_t sent = Send(outQueue_.data(), outQueue_.size(), deadline);
    outQueue_.erase(outQueue_.begin(), outQueue_.begin() + static_cast<std::ptrdiff_t>(sent));
  }
  return outQueue_.empty();
}

void NetPort::SendControl(const telnet::Bytes& bytes, Clock::time_point deadline) {
  outQueue_.insert(outQueue_.end(), bytes.begin(), bytes.end());
  Flush(deadline);
}

template <typename Done>
bool NetPort::WaitFor(Done done, Clock::time_point deadline) {
  for (;;) {
    Pump();
    if (done()) return true;
    const int waitMs = RemainingMs(deadline);
    if (failure_ != 0 || waitMs == 0) return false;
    net::PollFd pfd{};
    pfd.fd = static_cast<decltype(pfd.fd)>(fd_);
    // POLLOUT is asked for only while replies are queued, so room to send them also wakes the
    // loop, and the next Pump flushes them.
    pfd.events = static_cast<short>(POLLIN | (outQueue_.empty() ? 0 : POLLOUT));
    if (net::PollSocket(pfd, waitMs) < 0 && errno != EINTR) return done();
  }
}

int NetPort::Read(std::uint8_t* buf, int len) {
  Pump();
  // Bytes that arrived before the loss are still delivered; only an empty inbox reports the
  // failure.
  if (inbox_.empty()) return failure_ != 0 ? Fail(failure_) : 0;
  const auto n = std::min(inbox_.size(), static_cast<std::size_t>(std::max(len, 0)));
  std::copy_n(inbox_.begin(), n, buf);
  inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<int>(n);
}

int NetPort::Write(const std::uint8_t* buf, int len, std::uint32_t timeoutMs) {
  if (failure_ != 0) return Fail(failure_);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // New data waits until earlier control bytes are out, so it cannot overtake them; 0 is returned
  // while any are still pending.
  if (!Flush(deadline)) return failure_ != 0 ? Fail(failure_) : 0;
  const auto count = static_cast<std::size_t>(len);
  if (mode_ == NetMode::RawTcp) {
    const std::size_t sent = Send(buf, count, deadline);
    return sent == 0 && failure_ != 0 ? Fail(failure_) : static_cast<int>(sent);
  }
  const telnet::Bytes wire = telnet::EscapeData({buf, count});
  const std::size_t sent = Send(wire.data(), wire.size(), deadline);
  // Back from wire bytes to data bytes. A 0xFF of which only the first half went out
  // counts as written: its second half is queued, so the stream stays well formed.
  std::size_t pos = 0;
  int written = 0;
  // For example, data 41 FF 42 becomes wire bytes 41 FF FF 42. With 2 wire bytes sent, 41 counts;
  // FF needs 2 but only 1 remains, so its second FF is queued, and the result is 2.
  for (std::size_t i = 0; i < count && pos < sent; ++i, ++written) {
    const std::size_t width = buf[i] == telnet::kIac ? 2 : 1;
    if (pos + width > sent) outQueue_.push_back(telnet::kIac);
    pos += width;
  }
  return written == 0 && failure_ != 0 ? Fail(failure_) : written;
}

int NetPort::SetLine(const SerialLine& line) {
  const auto rate = static_cast<std::uint32_t>(line.rate);
  Pump();
  if (failure_ != 0) return failure_;
  if (mode_ == NetMode::RawTcp) {
    rate_ = rate;
    return 0;
  }
  const std::uint32_t wanted[] = {rate, telnet::DataSizeValue(line.dataBits),
                                  telnet::ParityValue(line.parity),
                                  telnet::StopSizeValue(line.twoStopBits)};
  const auto deadline = Clock::now() + kAnswerWait;
  const std::size_t overlongBefore = decoder_.Overlong();
  telnet::Bytes requests;
  for (std::size_t i = 0; i < std::size(kLineCommands); ++i) {
    // Old answers are cleared so that only answers to these four requests can complete the wait.
    answers_[Slot(kLineCommands[i])].reset();
    const auto r = telnet::ComPortRequest(kLineCommands[i], wanted[i]);
    requests.insert(requests.end(), r.begin(), r.end());
  }
  SendControl(requests, deadline);
  const bool answered = WaitFor(
      [&] {
        return std::all_of(std::begin(kLineCommands), std::end(kLineCommands),
                           [&](ComPortCmd c) { return answers_[Slot(c)].has_value(); });
      },
      deadline);
  if (failure_ != 0) return failure_;
  // EPROTO is returned when the decoder counted a new overlong subnegotiation during this call, or
  // is still inside one. Otherwise the server was simply silent.
  if (!answered) return decoder_.Overlong() != overlongBefore || decoder_.InOverlong() ? EPROTO : ETIMEDOUT;
  for (std::size_t i = 0; i < std::size(kLineCommands); ++i) {
    // Every answer must equal the value asked for; any other value means the server put a
    // different setting in force.
    if (*answers_[Slot(kLineCommands[i])] != wanted[i]) return ENOTSUP;
  }
  return 0;
}

int NetPort::SetControl(std::uint8_t value) {
  Pump();
  if (failure_ != 0) return failure_;
  if (mode_ == NetMode::Rfc2217) {
    // The request is not awaited: any answer is taken in by a later Pump like any other.
    SendControl(telnet::ComPortRequest(ComPortCmd::SetControl, value), Clock::now() + kAnswerWait);
  }
  return failure_;
}

long NetPort::RateInForce() {
  Pump();
  if (failure_ != 0) return Fail(failure_);
  if (rate_ == 0 && mode_ == NetMode::Rfc2217) {
    // Rate 0 asks the server for the rate in force without changing it.
    const auto deadline = Clock::now() + kAnswerWait;
    answers_[Slot(ComPortCmd::SetBaudRate)].reset();
    SendControl(telnet::ComPortRequest(ComPortCmd::SetBaudRate, 0), deadline);
    WaitFor([&] { return answers_[Slot(ComPortCmd::SetBaudRate)].has_value(); }, deadline);
    if (failure_ != 0) return Fail(failure_);
  }
  // When the server answered 0 or not at all, rate_ is still 0 and the result is ENOTSUP.
  return rate_ != 0 ? static_cast<long>(rate_) : Fail(ENOTSUP);
}

}  // namespace tq70
