#pragma once
// The Telnet framing and the COM port control of RFC 2217, as pure functions and small
// state machines without any I/O, so that each can be tested alone. NetPort drives them.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "serial/SerialLine.h"

namespace tq70::telnet {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kOptBinary = 0;
inline constexpr std::uint8_t kOptEcho = 1;
inline constexpr std::uint8_t kOptSuppressGoAhead = 3;
inline constexpr std::uint8_t kOptComPort = 44;

// Data for the wire: every 0xFF doubled.
Bytes EscapeData(std::span<const std::uint8_t> data);
// IAC <verb> <option>.
Bytes Negotiation(std::uint8_t verb, std::uint8_t option);

// What the peer said besides data: a negotiation verb, or a whole subnegotiation.
struct Command {
  std::uint8_t verb = 0;    // kWill, kWont, kDo, kDont or kSb
  std::uint8_t option = 0;
  Bytes payload;            // kSb only: the bytes after the option, unescaped
  bool overlong = false;    // kSb only: longer than Decoder::kMaxPayload, payload cut: not to be used
};

// Splits a Telnet stream into data and commands. Bytes may arrive in any pieces: a
// command cut between two reads is completed by the next. Other Telnet commands (NOP,
// go-ahead, break...) are dropped. A subnegotiation longer than kMaxPayload is a protocol
// error: counted the moment it runs over (one that never ends never grows either), skipped
// to its IAC SE and handed on marked overlong.
class Decoder {
 public:
  static constexpr std::size_t kMaxPayload = 64;
  void Feed(std::span<const std::uint8_t> in, Bytes& data, std::vector<Command>& commands);
  // Subnegotiations that ran over kMaxPayload so far.
  std::size_t Overlong() const { return overlong_; }
  // Inside an overlong subnegotiation that has not ended yet.
  bool InOverlong() const { return (state_ == State::Sb || state_ == State::SbIac) && pending_.overlong; }

 private:
  enum class State { Data, Iac, Verb, SbOption, Sb, SbIac };
  void KeepPayload(std::uint8_t b);
  State state_ = State::Data;
  Command pending_;
  std::size_t overlong_ = 0;
};

// The option negotiation of both sides (RFC 1143 without its queue bits): answers what
// the peer asks so that no request is ever answered twice and no loop can start. We
// offer and ask for BINARY and SUPPRESS-GO-AHEAD, and offer COM-PORT-OPTION.
class Options {
 public:
  // The opening requests; marks them as asked.
  Bytes Start();
  // The reply to one negotiation verb of the peer (often none).
  Bytes Answer(std::uint8_t verb, std::uint8_t option);
  // COM-PORT-OPTION: the server agreed (DO), refused (DONT), or has not said yet.
  bool ComPortAgreed() const { return local_[kOptComPort] == Side::Yes; }
  bool ComPortRefused() const { return comPortRefused_; }

 private:
  enum class Side : std::uint8_t { No, WantYes, Yes };
  static bool WeOffer(std::uint8_t option);
  static bool WeAccept(std::uint8_t option);
  Side local_[256] = {};   // options we perform
  Side remote_[256] = {};  // options the peer performs
  bool comPortRefused_ = false;
};

// COM-PORT-OPTION commands, client numbering; the server answers with 100 added.
enum class ComPortCmd : std::uint8_t {
  SetBaudRate = 1,
  SetDataSize = 2,
  SetParity = 3,
  SetStopSize = 4,
  SetControl = 5,
};

// SET-CONTROL values used here.
inline constexpr std::uint8_t kControlNoFlowOut = 1;
inline constexpr std::uint8_t kControlXonOut = 2;
inline constexpr std::uint8_t kControlHardwareOut = 3;
inline constexpr std::uint8_t kControlDtrOn = 8;
inline constexpr std::uint8_t kControlDtrOff = 9;
inline constexpr std::uint8_t kControlRtsOn = 11;
inline constexpr std::uint8_t kControlRtsOff = 12;
inline constexpr std::uint8_t kControlNoFlowIn = 14;
inline constexpr std::uint8_t kControlXoffIn = 15;
inline constexpr std::uint8_t kControlHardwareIn = 16;

// IAC SB COM-PORT-OPTION <cmd> <value, escaped> IAC SE. A baud rate goes as four bytes,
// every other value as one.
Bytes ComPortRequest(ComPortCmd cmd, std::uint32_t value);

// The values RFC 2217 gives the line settings.
std::uint8_t DataSizeValue(int dataBits);         // 5..8
std::uint8_t ParityValue(Parity parity);          // 1 none, 2 odd, 3 even, 4 mark, 5 space
std::uint8_t StopSizeValue(bool twoStopBits);     // 1 one, 2 two

// A server's answer to one of our commands.
struct ComPortAnswer {
  ComPortCmd cmd;
  std::uint32_t value;
};
// The answer carried by a subnegotiation, or nothing (another option, a notification, a
// command we never send, a value of the wrong length).
std::optional<ComPortAnswer> ParseComPortAnswer(const Command& command);

}  // namespace tq70::telnet
