// The Telnet framing and RFC 2217 codec on their own, byte by byte.
#include <gtest/gtest.h>

#include "serial/Rfc2217.h"

namespace tq70::telnet {
namespace {

// Collects everything a Decoder hands out: data bytes in order and completed commands.
struct Decoded {
  Bytes data;
  std::vector<Command> commands;
};

// One Decoder is fed the stream in pieces of piece bytes, the last possibly shorter. Its state
// carries an IAC or command across a cut.
Decoded FeedInPieces(const Bytes& stream, std::size_t piece) {
  Decoder decoder;
  Decoded out;
  for (std::size_t i = 0; i < stream.size(); i += piece) {
    const std::size_t n = std::min(piece, stream.size() - i);
    decoder.Feed({stream.data() + i, n}, out.data, out.commands);
  }
  return out;
}

TEST(TelnetFraming, EveryByteValueSurvivesEscapingWhateverThePieces) {
  Bytes all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
  all.insert(all.end(), {0xFF, 0xFF, 0xFF});  // runs of IAC, cut anywhere
  // Each 0xFF is doubled on the wire: one from the 0 to 255 run plus the three added gives 4 extra
  // bytes.
  const Bytes wire = EscapeData(all);
  EXPECT_EQ(wire.size(), all.size() + 4);
  // Piece 1 splits every doubled IAC, and 1000 passes the whole 263-byte wire in one call.
  for (std::size_t piece : {1u, 2u, 3u, 7u, 1000u}) {
    SCOPED_TRACE(piece);
    const Decoded d = FeedInPieces(wire, piece);
    EXPECT_EQ(d.data, all);
    EXPECT_TRUE(d.commands.empty());
  }
}

TEST(TelnetFraming, NegotiationAndSubnegotiationNeverReachTheData) {
  // The trailing FF FF is an escaped data byte. NOP (241) and GA (249) are dropped without
  // producing a command.
  const Bytes stream{0x01, kIac, kIac, 0x02,                     // data 01 FF 02
                     kIac, kWill, kOptComPort, 0x03,             // WILL COM-PORT
                     kIac, kSb, kOptComPort, 101, 0x00, 0x00, 0xFF, 0xFF, 0x80, kIac, kSe,
                     0x04, kIac, 241 /* NOP */, 0x05, kIac, 249 /* GA */, 0xFF, 0xFF};
  for (std::size_t piece : {1u, 4u, 100u}) {
    SCOPED_TRACE(piece);
    const Decoded d = FeedInPieces(stream, piece);
    EXPECT_EQ(d.data, (Bytes{0x01, 0xFF, 0x02, 0x03, 0x04, 0x05, 0xFF}));
    ASSERT_EQ(d.commands.size(), 2u);
    EXPECT_EQ(d.commands[0].verb, kWill);
    EXPECT_EQ(d.commands[0].option, kOptComPort);
    EXPECT_EQ(d.commands[1].verb, kSb);
    // The payload excludes the option byte. An IAC IAC inside a subnegotiation becomes a single
    // FF, while a lone FF is kept as it is.
    EXPECT_EQ(d.commands[1].payload, (Bytes{101, 0x00, 0x00, 0xFF, 0x80}));  // IAC IAC inside: one FF
  }
}

TEST(TelnetFraming, AnEndlessSubnegotiationIsCutNotGrown) {
  Decoder decoder;
  Bytes data;
  std::vector<Command> commands;
  const Bytes start{kIac, kSb, kOptComPort};
  decoder.Feed(start, data, commands);
  // 100000 bytes is far beyond kMaxPayload, and the subnegotiation is still open.
  const Bytes flood(100000, 0x41);
  decoder.Feed(flood, data, commands);
  // A protocol error the moment it runs over, not only once (if ever) it ends.
  EXPECT_EQ(decoder.Overlong(), 1u);
  EXPECT_TRUE(decoder.InOverlong());
  const Bytes end{kIac, kSe, 0x07};
  decoder.Feed(end, data, commands);
  ASSERT_EQ(commands.size(), 1u);
  // The payload is kept at kMaxPayload bytes, and the rest of the flood is dropped.
  EXPECT_EQ(commands[0].payload.size(), Decoder::kMaxPayload);
  EXPECT_TRUE(commands[0].overlong);
  EXPECT_FALSE(ParseComPortAnswer(commands[0]));  // skipped: its cut payload is never taken
  EXPECT_FALSE(decoder.InOverlong());
  // After IAC SE the decoder is back in data, so 0x07 is delivered as data.
  EXPECT_EQ(data, Bytes{0x07});
}

TEST(TelnetOptions, AServersUsualOpeningIsAnsweredOnceAndNeverLoops) {
  Options options;
  // Start offers and asks for binary and suppress-go-ahead in both directions, and only offers
  // COM-PORT.
  const Bytes start = options.Start();
  EXPECT_EQ(start, (Bytes{kIac, kWill, kOptBinary, kIac, kDo, kOptBinary, kIac, kWill, kOptSuppressGoAhead,
                          kIac, kDo, kOptSuppressGoAhead, kIac, kWill, kOptComPort}));
  struct Case {
    std::uint8_t verb, option;
    Bytes reply;
  };
  // What ser2net sends on a Telnet/RFC 2217 port, repeats and refusals included.
  const Case cases[] = {
      {kWill, kOptSuppressGoAhead, {}},               // answers our DO
      {kDo, kOptSuppressGoAhead, {}},                 // answers our WILL
      {kDo, kOptSuppressGoAhead, {}},                 // said again: still nothing
      {kWill, kOptEcho, {kIac, kDont, kOptEcho}},     // its echo would return our frames
      {kWill, kOptEcho, {kIac, kDont, kOptEcho}},     // a request refused is refused again
      {kDont, kOptEcho, {}},                          // we never offered echo
      {kDo, kOptBinary, {}},
      {kWill, kOptBinary, {}},
      {kDo, kOptComPort, {}},
      {kDo, 24 /* terminal type */, {kIac, kWont, 24}},
      {kWont, kOptBinary, {kIac, kDont, kOptBinary}}, // it stops: acknowledged once
      {kWont, kOptBinary, {}},
      {kDont, kOptSuppressGoAhead, {kIac, kWont, kOptSuppressGoAhead}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.verb) << " " << int(c.option));
    EXPECT_EQ(options.Answer(c.verb, c.option), c.reply);
  }
  // The server's DO COM-PORT, answering our WILL, is what marks the option as agreed.
  EXPECT_TRUE(options.ComPortAgreed());
  EXPECT_FALSE(options.ComPortRefused());
}

TEST(TelnetOptions, AServerThatRefusesComPortControlIsToldApart) {
  Options options;
  options.Start();
  EXPECT_FALSE(options.ComPortAgreed());
  // A DONT for the option we offered gets no reply, and it marks COM-PORT as refused rather than
  // merely not yet agreed.
  EXPECT_TRUE(options.Answer(kDont, kOptComPort).empty());
  EXPECT_FALSE(options.ComPortAgreed());
  EXPECT_TRUE(options.ComPortRefused());
}

TEST(ComPortCodec, RequestsCarryTheirValuesEscaped) {
  struct Case {
    ComPortCmd cmd;
    std::uint32_t value;
    Bytes wire;
  };
  // Option 44 is COM-PORT-OPTION. The value goes big-endian in four bytes: 9600 is 00 00 25 80,
  // and each FF in 0x00FF00FF is doubled.
  const Case cases[] = {
      {ComPortCmd::SetBaudRate, 9600, {kIac, kSb, 44, 1, 0x00, 0x00, 0x25, 0x80, kIac, kSe}},
      {ComPortCmd::SetBaudRate, 0x00FF00FF, {kIac, kSb, 44, 1, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, kIac, kSe}},
      {ComPortCmd::SetDataSize, DataSizeValue(8), {kIac, kSb, 44, 2, 8, kIac, kSe}},
      {ComPortCmd::SetParity, ParityValue(Parity::Even), {kIac, kSb, 44, 3, 3, kIac, kSe}},
      {ComPortCmd::SetStopSize, StopSizeValue(true), {kIac, kSb, 44, 4, 2, kIac, kSe}},
      {ComPortCmd::SetControl, kControlDtrOn, {kIac, kSb, 44, 5, 8, kIac, kSe}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ComPortRequest(c.cmd, c.value), c.wire);
  }
  // RFC 2217 numbers parity 1 none, 2 odd, 3 even, 4 mark and 5 space. Stop size 1 means one stop
  // bit and 2 means two.
  EXPECT_EQ(ParityValue(Parity::None), 1);
  EXPECT_EQ(ParityValue(Parity::Odd), 2);
  EXPECT_EQ(ParityValue(Parity::Mark), 4);
  EXPECT_EQ(ParityValue(Parity::Space), 5);
  EXPECT_EQ(StopSizeValue(false), 1);
}

TEST(ComPortCodec, OnlyWellFormedAnswersToOurCommandsAreTaken) {
  struct Case {
    Command command;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {{kSb, kOptComPort, {101, 0x00, 0x00, 0x4B, 0x00}}, 19200},
      {{kSb, kOptComPort, {102, 7}}, 7},
      {{kSb, kOptComPort, {105, 1}}, 1},
      {{kSb, kOptComPort, {101, 0x4B, 0x00}}, std::nullopt},  // rate too short
      {{kSb, kOptComPort, {102}}, std::nullopt},             // no value
      {{kSb, kOptComPort, {107, 0x30}}, std::nullopt},       // a modem-state notice
      {{kSb, kOptComPort, {1, 0, 0, 0x25, 0x80}}, std::nullopt},  // a client command
      {{kSb, 24, {101, 0, 0, 0x25, 0x80}}, std::nullopt},    // another option
      {{kWill, kOptComPort, {}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.command.payload));
    const auto answer = ParseComPortAnswer(c.command);
    ASSERT_EQ(answer.has_value(), c.value.has_value());
    if (answer) {
      EXPECT_EQ(answer->value, *c.value);
    }
  }
}

}  // namespace
}  // namespace tq70::telnet
