/*
 * Encodes and decodes the Telnet layer for RFC 2217. Outgoing data is escaped and option requests
 * are built as byte strings. Incoming bytes go through Decoder, whose state and pending command
 * persist between Feed calls, so a command split across two reads still decodes. Options keeps
 * each side's state per option and replies only when that state changes. ComPortRequest and
 * ParseComPortAnswer frame and read the port-control subnegotiations.
 */
#include "serial/Rfc2217.h"

namespace tq70::telnet {
namespace {

constexpr std::uint8_t kServerOffset = 100;

bool IsVerb(std::uint8_t b) { return b == kWill || b == kWont || b == kDo || b == kDont; }

void AppendEscaped(Bytes& out, std::uint8_t b) {
  out.push_back(b);
  // Every 0xFF data byte is doubled, so {0x41, 0xFF} goes out as {0x41, 0xFF, 0xFF}.
  if (b == kIac) out.push_back(kIac);
}

}  // namespace

Bytes EscapeData(std::span<const std::uint8_t> data) {
  Bytes out;
  out.reserve(data.size() + 4);
  for (std::uint8_t b : data) AppendEscaped(out, b);
  return out;
}

Bytes Negotiation(std::uint8_t verb, std::uint8_t option) { return {kIac, verb, option}; }

// Data bytes and finished commands are appended to the caller's vectors, which are not cleared
// here.
void Decoder::Feed(std::span<const std::uint8_t> in, Bytes& data, std::vector<Command>& commands) {
  for (std::uint8_t b : in) {
    switch (state_) {
      case State::Data:
        if (b == kIac) {
          state_ = State::Iac;
        } else {
          data.push_back(b);
        }
        break;
      case State::Iac:
        if (b == kIac) {
          data.push_back(kIac);
          state_ = State::Data;
        } else if (IsVerb(b)) {
          pending_ = Command{b, 0, {}};
          state_ = State::Verb;
        } else if (b == kSb) {
          pending_ = Command{kSb, 0, {}};
          state_ = State::SbOption;
        } else {
          state_ = State::Data;  // a command without an option: nothing for us
        }
        break;
      case State::Verb:
        // A negotiation verb takes exactly one option byte, and the command is emitted at once.
        pending_.option = b;
        commands.push_back(pending_);
        state_ = State::Data;
        break;
      case State::SbOption:
        pending_.option = b;
        state_ = State::Sb;
        break;
      case State::Sb:
        if (b == kIac) {
          state_ = State::SbIac;
        } else {
          KeepPayload(b);
        }
        break;
      case State::SbIac:
        if (b == kSe) {
          commands.push_back(pending_);
          state_ = State::Data;
        } else {
          // IAC IAC is a 0xFF inside the payload; anything else is malformed and kept
          // as it came, so the subnegotiation still ends at the next IAC SE.
          KeepPayload(b);
          state_ = State::Sb;
        }
        break;
    }
  }
}

void Decoder::KeepPayload(std::uint8_t b) {
  // Past kMaxPayload, further bytes are dropped and the subnegotiation is flagged once, so
  // overlong_ counts subnegotiations, not bytes.
  if (pending_.payload.size() < kMaxPayload) {
    pending_.payload.push_back(b);
  } else if (!pending_.overlong) {
    pending_.overlong = true;
    ++overlong_;
  }
}

bool Options::WeOffer(std::uint8_t option) {
  return option == kOptBinary || option == kOptSuppressGoAhead || option == kOptComPort;
}

// The peer's echo is refused: it would send our own frames back to us.
bool Options::WeAccept(std::uint8_t option) {
  return option == kOptBinary || option == kOptSuppressGoAhead;
}

Bytes Options::Start() {
  Bytes out;
  for (std::uint8_t opt : {kOptBinary, kOptSuppressGoAhead}) {
    // Marking both sides WantYes makes the peer's reply read as an answer, so Answer sends nothing
    // back and the negotiation cannot loop.
    local_[opt] = Side::WantYes;
    remote_[opt] = Side::WantYes;
    for (auto v : {Negotiation(kWill, opt), Negotiation(kDo, opt)}) out.insert(out.end(), v.begin(), v.end());
  }
  local_[kOptComPort] = Side::WantYes;
  const Bytes will = Negotiation(kWill, kOptComPort);
  // The whole greeting is IAC WILL and IAC DO for binary and for suppress-go-ahead, then IAC WILL
  // for the port-control option: 15 bytes.
  out.insert(out.end(), will.begin(), will.end());
  return out;
}

Bytes Options::Answer(std::uint8_t verb, std::uint8_t option) {
  switch (verb) {
    case kDo:
      if (!WeOffer(option)) return Negotiation(kWont, option);
      // Only a change from No is acknowledged; a DO that answers our own WILL just settles the
      // state.
      if (local_[option] == Side::No) {
        local_[option] = Side::Yes;
        return Negotiation(kWill, option);
      }
      local_[option] = Side::Yes;
      return {};
    case kDont: {
      if (option == kOptComPort) comPortRefused_ = true;
      const Side was = local_[option];
      local_[option] = Side::No;
      return was == Side::Yes ? Negotiation(kWont, option) : Bytes{};
    }
    case kWill:
      // An option we do not accept is refused only while its remote state is No; otherwise nothing
      // is sent.
      if (!WeAccept(option)) return remote_[option] == Side::No ? Negotiation(kDont, option) : Bytes{};
      if (remote_[option] == Side::No) {
        remote_[option] = Side::Yes;
        return Negotiation(kDo, option);
      }
      remote_[option] = Side::Yes;
      return {};
    case kWont: {
      const Side was = remote_[option];
      remote_[option] = Side::No;
      return was == Side::Yes ? Negotiation(kDont, option) : Bytes{};
    }
    default:
      return {};
  }
}

Bytes ComPortRequest(ComPortCmd cmd, std::uint32_t value) {
  Bytes out{kIac, kSb, kOptComPort, static_cast<std::uint8_t>(cmd)};
  if (cmd == ComPortCmd::SetBaudRate) {
    // The rate goes big-endian in four bytes, each escaped, so 9600 becomes 00 00 25 80. Every
    // other command carries only the low byte of value.
    for (int shift = 24; shift >= 0; shift -= 8) AppendEscaped(out, static_cast<std::uint8_t>(value >> shift));
  } else {
    AppendEscaped(out, static_cast<std::uint8_t>(value));
  }
  out.push_back(kIac);
  out.push_back(kSe);
  return out;
}

std::uint8_t DataSizeValue(int dataBits) { return static_cast<std::uint8_t>(dataBits); }

std::uint8_t ParityValue(Parity parity) {
  switch (parity) {
    case Parity::Odd: return 2;
    case Parity::Even: return 3;
    case Parity::Mark: return 4;
    case Parity::Space: return 5;
    // Any other Parity value encodes as 1.
    default: return 1;
  }
}

std::uint8_t StopSizeValue(bool twoStopBits) { return twoStopBits ? 2 : 1; }

std::optional<ComPortAnswer> ParseComPortAnswer(const Command& command) {
  if (command.verb != kSb || command.option != kOptComPort || command.overlong || command.payload.empty()) {
    return std::nullopt;
  }
  const std::uint8_t code = command.payload[0];
  // Server answers carry the command code plus kServerOffset, so only codes 101 to 105 map to
  // ComPortCmd 1 to 5.
  if (code < kServerOffset + 1 || code > kServerOffset + 5) return std::nullopt;
  const auto cmd = static_cast<ComPortCmd>(code - kServerOffset);
  const std::size_t want = cmd == ComPortCmd::SetBaudRate ? 4 : 1;
  // The payload must hold exactly the code and its value bytes: four for a rate, one otherwise.
  // The value is read big-endian, so 00 00 25 80 gives 9600.
  if (command.payload.size() != 1 + want) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 1; i <= want; ++i) value = (value << 8) | command.payload[i];
  return ComPortAnswer{cmd, value};
}

}  // namespace tq70::telnet
