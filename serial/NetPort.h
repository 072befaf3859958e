#pragma once
// One network port: a TCP connection to a serial device server, either a raw byte
// stream or Telnet with RFC 2217 COM port control. It behaves as the serial library
// promises for a device: reads never wait, writes wait for room at most their time-out,
// line settings (RFC 2217 only) wait a bounded time for the server's answers. A lost
// connection makes the port deliver nothing more (after what had arrived) and refuse
// everything else, as an unplugged adapter does, until it is closed.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "serial/SerialLine.h"
#include "serial/NetAddress.h"
#include "serial/Rfc2217.h"

namespace tq70 {

class NetPort {
 public:
  static constexpr std::chrono::milliseconds kOpenBudget{3000};
  static constexpr std::chrono::milliseconds kAnswerWait{1000};

  NetPort() = default;
  ~NetPort();
  NetPort(const NetPort&) = delete;
  NetPort& operator=(const NetPort&) = delete;

  // Connects within the budget (name lookup included); for RFC 2217 the server must also
  // agree to the COM port option within it. 0, or an errno value: those of
  // net::ConnectWithin, ETIMEDOUT for a server that never negotiates, EPROTONOSUPPORT
  // for one that refuses the COM port option, ECONNRESET for one that hangs up at once,
  // EPROTO for one that did not agree in time and sent a subnegotiation without end.
  int Open(const NetAddress& address, std::chrono::milliseconds budget = kOpenBudget);
  NetMode Mode() const { return mode_; }
  // ECONNRESET once the connection is lost; 0 while it works.
  int Failure() const { return failure_; }
  // Telnet protocol errors of the server so far (overlong subnegotiations, skipped).
  std::size_t ProtocolErrors() const { return decoder_.Overlong(); }

  // Never waits: the count placed at buf, 0 when nothing came, -1 (errno set) when lost.
  int Read(std::uint8_t* buf, int len);
  // The count of data bytes that went out within the time-out, or -1 (errno set).
  int Write(const std::uint8_t* buf, int len, std::uint32_t timeoutMs);
  // RFC 2217: sends rate, data size, parity and stop size and waits for all four answers.
  // 0 when the server put exactly these in force; ETIMEDOUT when it did not answer in
  // time (EPROTO when it sent an overlong subnegotiation meanwhile), ENOTSUP when it
  // answered other values, ECONNRESET when the connection is lost.
  // Raw TCP: the server's settings rule; 0 without effect (the rate is remembered).
  int SetLine(const SerialLine& line);
  // RFC 2217 SET-CONTROL (modem lines, flow control): sent, not awaited, since servers
  // without modem lines do not answer. 0 unless the connection is lost. Raw TCP: 0.
  int SetControl(std::uint8_t value);
  // RFC 2217: the rate the server last reported (asked for when it never did). Raw TCP:
  // the rate last given to SetLine. -1 (errno set) when unknown or lost.
  long RateInForce();

 private:
  using Clock = std::chrono::steady_clock;

  // Takes in what the socket holds, at most a bounded amount, without waiting; answers
  // negotiation.
  void Pump();
  void Take(const std::uint8_t* bytes, std::size_t n);
  void Lose();
  // Sends as much as goes before the deadline; the count sent.
  std::size_t Send(const std::uint8_t* bytes, std::size_t n, Clock::time_point deadline);
  // Queued control bytes first; true once the queue is empty.
  bool Flush(Clock::time_point deadline);
  void SendControl(const telnet::Bytes& bytes, Clock::time_point deadline);
  // Takes in and waits until done() holds, the connection is lost or the deadline passes.
  template <typename Done>
  bool WaitFor(Done done, Clock::time_point deadline);
  int Fail(int err);

  int fd_ = -1;
  NetMode mode_ = NetMode::RawTcp;
  int failure_ = 0;
  std::deque<std::uint8_t> inbox_;
  telnet::Bytes outQueue_;  // Telnet replies, and half an escaped 0xFF a write left behind
  telnet::Decoder decoder_;
  telnet::Options options_;
  std::optional<std::uint32_t> answers_[6];  // the last answer per ComPortCmd
  std::uint32_t rate_ = 0;
};

}  // namespace tq70
