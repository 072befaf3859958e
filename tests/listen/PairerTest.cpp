// Requests paired with their replies, and what the exchanges carry in the module's terms.
#include <gtest/gtest.h>

#include "module/listen/ListenWording.h"
#include "module/listen/Pairer.h"
#include "module/listen/RegisterFields.h"
#include "module/listen/StationTable.h"
#include "tests/listen/ListenFrames.h"

namespace tq70::listen::test {
namespace {

using Outcome = Exchange::Outcome;

// A frame heard at `ms` milliseconds, stored in microseconds and checked Good unless told
// otherwise.
HeardFrame At(const Bytes& bytes, std::int64_t ms, FrameCheck check = FrameCheck::Good) { return {bytes, ms * 1000, check}; }

// The role of each frame event and each finished exchange, both kept in event order.
struct Heard {
  std::vector<FrameRole> roles;
  std::vector<Exchange> exchanges;
};

Heard Pair(const std::vector<HeardFrame>& frames, std::int64_t endMs) {
  Pairer pairer;
  std::vector<ListenEvent> events;
  for (const HeardFrame& f : frames) pairer.Take(f, events);
  // The Tick at endMs lets a request that is still waiting run out of time, so the last request
  // also becomes an exchange.
  pairer.Tick(endMs * 1000, events);
  Heard heard;
  for (const ListenEvent& e : events) {
    if (const auto* f = std::get_if<RoledFrame>(&e)) heard.roles.push_back(f->role);
    if (const auto* x = std::get_if<Exchange>(&e)) heard.exchanges.push_back(*x);
  }
  return heard;
}

const Bytes kTemps = WithCrc({1, 0x03, 0x00, 0x28, 0x00, 0x08});
// From register 40 on: 253 reads 25.3, 0xF800 reads as a fault, 0xFFFB is -5 and reads -0.5, and
// 1000 reads 100, as the Chinese line below shows.
const Bytes kTempsReply = ReadReply(1, {253, 0xF800, 0, 0xFFFB, 1000, 1, 2, 3});

TEST(Pairer, PairsRepliesExceptionsTimeOutsAndStrayFrames) {
  const Bytes offset3 = WithCrc({2, 0x06, 0x01, 0xF6, 0x00, 0x05});
  // The write at 110 is the module's echo, so it counts as a reply. Station 4's request at 300
  // gets nothing, and the request at 1000 closes it as timed out. The spoiled reply at 1030 is a
  // CrcFailed frame and a BadReply exchange. The reply at 1500 has no request left, so it is an
  // orphan, and the last request outlives the 4000 ms tick.
  const Heard heard = Pair(
      {
          At(kTemps, 0), At(kTempsReply, 30),                                   // answered
          At(offset3, 100), At(offset3, 110),                                   // a write and its copy
          At(WithCrc({3, 0x03, 0x00, 0x1E, 0x00, 0x01}), 200), At(Exception(3, 0x03, 2), 215),  // refused
          At(WithCrc({4, 0x03, 0x00, 0x28, 0x00, 0x01}), 300),                  // nobody answers: the next request shows it
          At(kTemps, 1000), At(Spoiled(kTempsReply, 5), 1030, FrameCheck::CrcFailed),          // answered, broken
          At(kTempsReply, 1500),                                                // a reply to nothing
          At(kTemps, 2000),                                                     // its time runs out
      },
      4000);
  EXPECT_EQ(heard.roles, (std::vector<FrameRole>{FrameRole::Request, FrameRole::Reply, FrameRole::Request,
                                                 FrameRole::Reply, FrameRole::Request, FrameRole::Reply,
                                                 FrameRole::Request, FrameRole::Request, FrameRole::CrcFailed,
                                                 FrameRole::Orphan, FrameRole::Request}));
  std::vector<Outcome> outcomes;
  for (const Exchange& x : heard.exchanges) outcomes.push_back(x.outcome);
  // Eleven frames make six exchanges, because neither the orphan nor the echo starts an exchange
  // of its own.
  EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::Reply, Outcome::Reply, Outcome::Exception, Outcome::TimedOut,
                                            Outcome::BadReply, Outcome::TimedOut}));
  EXPECT_DOUBLE_EQ(heard.exchanges[0].ReplyMs(), 30.0);
  EXPECT_EQ(heard.exchanges[2].exceptionCode, 2);
  EXPECT_EQ(heard.exchanges[3].Station(), 4);
}

TEST(Pairer, ARequestToStationZeroIsAnsweredUnderTheModulesOwnAddress) {
  // A request to station 0 pairs with the reply from station 7, and the exchange takes 7 as its
  // station.
  const Heard heard = Pair({At(WithCrc({0, 0x03, 0x00, 0x1E, 0x00, 0x01}), 0), At(ReadReply(7, {7}), 20)}, 100);
  ASSERT_EQ(heard.exchanges.size(), 1u);
  EXPECT_EQ(heard.exchanges[0].outcome, Outcome::Reply);
  EXPECT_EQ(heard.exchanges[0].Station(), 7);
}

TEST(RegisterFields, AnExchangeReadsAsTheModulesFieldsAndPlainRegistersElsewhere) {
  Exchange read{At(kTemps, 0), At(kTempsReply, 30), Outcome::Reply, 0};
  // Only the text after the first 13 characters is compared.
  EXPECT_EQ(ExchangeLine(read, 0, Language::Chinese).substr(13),
            "站 1 读 40-47: CH1 温度 25.3, CH2 温度 错误, CH3 温度 0, CH4 温度 -0.5, CH5 温度 100, CH6 温度 0.1, "
            "CH7 温度 0.2, CH8 温度 0.3, 应答 30 ms");

  struct Case {
    Bytes request;
    std::string chinese;
    std::string english;
  };
  // The addresses decode as 0x01F6 = 502 (CH3 offset, 5 tenths giving 0.5), 0x025A = 602 (CH3
  // type, 1 giving J), 0x1E = 30, 0x1F = 31 (6 giving 19200), 0x22 = 34 and 0x23 = 35. 0x0100 =
  // 256 is no module field, so it shows as a plain register holding 0x04D2 = 1234.
  const std::vector<Case> writes = {
      {WithCrc({1, 0x06, 0x01, 0xF6, 0x00, 0x05}), "CH3 偏移 → 0.5", "CH3 offset → 0.5"},
      {WithCrc({1, 0x06, 0x02, 0x5A, 0x00, 0x01}), "CH3 类型 → J", "CH3 type → J"},
      {WithCrc({1, 0x06, 0x00, 0x1E, 0x00, 0x0C}), "站地址 → 12", "station address → 12"},
      {WithCrc({1, 0x06, 0x00, 0x1F, 0x00, 0x06}), "波特率 → 19200", "baud rate → 19200"},
      {WithCrc({1, 0x06, 0x00, 0x22, 0x00, 0x02}), "停止位 → 2.0", "stop bits → 2.0"},
      {WithCrc({1, 0x06, 0x00, 0x23, 0x00, 0x02}), "校验 → EVEN", "parity → EVEN"},
      {WithCrc({1, 0x06, 0x01, 0x00, 0x04, 0xD2}), "寄存器 256 → 1234", "register 256 → 1234"},
  };
  for (const Case& c : writes) {
    // A single-register write's reply repeats the request, so the same bytes serve as both request
    // and reply.
    const Exchange x{At(c.request, 0), At(c.request, 10), Outcome::Reply, 0};
    const auto values = ValuesOf(x);
    ASSERT_EQ(values.size(), 1u) << c.english;
    EXPECT_EQ(FieldText(values[0], Language::Chinese), c.chinese);
    EXPECT_EQ(FieldText(values[0], Language::English), c.english);
  }
  const Bytes info = WithCrc({1, 0x03, 0x00, 0x20, 0x00, 0x02});
  // 0xF800 shows as the fault text even in English, and 4660 is 0x1234.
  const Exchange moduleInfo{At(info, 0), At(ReadReply(1, {0xF800, 4660}), 10), Outcome::Reply, 0};
  EXPECT_EQ(ExchangeLine(moduleInfo, 0, Language::English).substr(13),
            "station 1 read 32-33: module temperature 错误, identifier 4660, reply 10 ms");
  const Bytes types = BlockWrite(1, 600, {0, 1, 2, 3, 4, 5, 6, 7});
  const Exchange block{At(types, 0), std::nullopt, Outcome::TimedOut, 0};
  // Although no reply came, the timed-out block write still lists every value it wrote, with codes
  // 0 to 7 reading K, J, R, S, T, E, B, N. The line ends with the time-out word.
  EXPECT_EQ(ExchangeLine(block, 0, Language::Chinese).substr(13),
            "站 1 写 600-607: CH1 类型 → K, CH2 类型 → J, CH3 类型 → R, CH4 类型 → S, CH5 类型 → T, CH6 类型 → E, "
            "CH7 类型 → B, CH8 类型 → N, 超时");
  const Exchange refused{At(info, 0), At(Exception(1, 0x03, 2), 10), Outcome::Exception, 2};
  // An exception carries no values. Its text gives code 02 and the 10 ms between request and
  // reply.
  EXPECT_TRUE(ValuesOf(refused).empty());
  EXPECT_EQ(OutcomeText(refused, Language::Chinese), "异常 02 非法数据地址, 10 ms");
}

TEST(StationTable, KeepsARowPerStationWithValuesTimesAndCounts) {
  StationTable table;
  Pairer pairer;
  std::vector<ListenEvent> events;
  for (int i = 0; i < 10; ++i) {
    pairer.Take(At(kTemps, i * 1000), events);
    // Each of station 1's replies comes 20 + i ms after its request, so the ten reply times run
    // from 20 to 29. That gives a median of (24 + 25) / 2 = 24.5 and a worst of 29. One request a
    // second makes about 60 a minute.
    pairer.Take(At(kTempsReply, i * 1000 + 20 + i), events);
  }
  pairer.Take(At(WithCrc({5, 0x03, 0x00, 0x28, 0x00, 0x01}), 20000), events);
  // Byte 4 lies in the data, so the spoiled reply still names station 1 and its CRC error lands on
  // that row. Station 5's request goes unanswered and times out.
  pairer.Take(At(Spoiled(kTempsReply, 4), 20100, FrameCheck::CrcFailed), events);
  pairer.Tick(30000 * 1000, events);
  for (const ListenEvent& e : events) {
    if (const auto* f = std::get_if<RoledFrame>(&e)) table.AddFrame(*f);
    if (const auto* x = std::get_if<Exchange>(&e)) table.AddExchange(*x);
  }
  ASSERT_EQ(table.Rows().size(), 2u);
  const StationRow& one = table.Rows().at(1);
  EXPECT_EQ(one.requests, 10u);
  EXPECT_EQ(one.crcErrors, 1u);
  EXPECT_DOUBLE_EQ(*one.MedianMs(), 24.5);
  EXPECT_DOUBLE_EQ(one.worstMs, 29.0);
  EXPECT_NEAR(one.PerMinute(10'000'000), 60.0, 0.5);
  // At 11'029'000 µs the last reply, heard at 9029 ms, is 2 s old, which the values text shows as
  // (2 s).
  EXPECT_EQ(ValuesText(one, 11'029'000, Language::Chinese).rfind("CH1 温度 25.3, CH2 温度 错误, ", 0), 0u);
  EXPECT_NE(ValuesText(one, 11'029'000, Language::Chinese).find("(2 s)"), std::string::npos);
  EXPECT_EQ(table.Rows().at(5).timeouts, 1u);
  EXPECT_EQ(table.Totals().crcFailed, 1u);
}

}  // namespace
}  // namespace tq70::listen::test
