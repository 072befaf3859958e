// A module that answers garbage, and one that floods more than the receive buffer holds.
#include "protocol/Module1.h"
#include "tests/faults/FaultFixture.h"

namespace tq70::test {
namespace {

// Bytes that look like nothing: a fixed pseudo-random sequence.
ByteArray Noise(std::size_t n, std::uint32_t seed) {
  ByteArray bytes(n);
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

bool PassesCrc(const ByteArray& bytes) {
  return bytes.size() >= 2 && Module1::CheckCRC(bytes, static_cast<std::int16_t>(bytes.size()));
}

const std::string kAllEight = "01 03 10 00 0B 00 16 00 21 00 2C 00 37 00 42 00 4D 00 58";
const char* const kAllEightText[] = {"1.1", "2.2", "3.3", "4.4", "5.5", "6.6", "7.7", "8.8"};

class BadReplies : public FaultTest {
 protected:
  void SetUp() override {
    WireHandModule();
    LoadWindow();
    Open();
    // All eight channels hold a value before the module goes wrong.
    Answered("Command12", Module1::MakeFrame(kAllEight));
    ExpectChannels(1);
  }

  // Clicks a read once the line is free; the module takes the request and answers
  // `reply`; waits until the window has taken the reply off the line.
  void Answered(const std::string& button, const ByteArray& reply) {
    ASSERT_TRUE(WaitFor([&] { return !w->Engine().Awaiting(); }));
    w->Engine().ClearRxFrame();
    w->Click(button);
    // After an unanswered read the next waits out the late answer before it goes out.
    ASSERT_TRUE(WaitFor([&] { return w->Engine().Awaiting(); }));
    ASSERT_EQ(TakeRequest().size(), 8u);
    ASSERT_TRUE(hand->Write(reply));
    ASSERT_TRUE(WaitFor([&] { return !w->Engine().RxFrame().empty(); })) << w->MonitorText().toStdString();
  }

  // CH<from>..CH8 hold the values of the read of all eight.
  void ExpectChannels(int from) {
    for (int ch = from; ch <= 8; ++ch) EXPECT_EQ(Text("CH" + std::to_string(ch)), kAllEightText[ch - 1]) << "CH" << ch;
  }
};

TEST_F(BadReplies, GarbageChangesNoFieldAndIsShownAsNotValid) {
  ByteArray badCrc = Module1::MakeFrame("01 03 02 00 7B");
  badCrc.back() ^= 0xFF;
  ByteArray cut = Module1::MakeFrame("01 03 02 00 7B");
  cut.pop_back();
  const std::string text = "ERROR\r\n";
  const struct {
    const char* name;
    ByteArray bytes;
  } cases[] = {
      {"text", ByteArray(text.begin(), text.end())},
      {"one byte", {0x01}},
      {"broken CRC", badCrc},
      {"reply cut short", cut},
      {"noise", Noise(64, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(PassesCrc(c.bytes));
    const int replies = Replies();
    Answered("Command8", c.bytes);
    EXPECT_EQ(w->Engine().RxFrame(), c.bytes);  // taken whole, and dropped
    // A take that begins a reply (one byte, a reply cut short) waits for its rest until
    // the reply window ends.
    ASSERT_TRUE(WaitFor([&] { return !w->Engine().Awaiting(); }));
    EXPECT_EQ(Text("CH1"), " ");     // as the read left it
    ExpectChannels(2);
    EXPECT_EQ(Replies(), replies);
    EXPECT_TRUE(w->MonitorText().endsWith(
        "收到无效数据: " + QString::fromStdString(Module1::GetHEXString(c.bytes)) + "\r\n"));
  }
  EXPECT_TRUE(messages.shown.empty());

  // A sound reply after all that decodes as ever.
  const int replies = Replies();
  Answered("Command8", Module1::MakeFrame("01 03 02 00 7B"));
  EXPECT_EQ(Text("CH1"), "12.3");
  EXPECT_EQ(Replies(), replies + 1);
}

TEST_F(BadReplies, FloodIsCutAtTheEndOfTheReceiveBuffer) {
  constexpr std::size_t kBuffer = cComm::kRecvBuffSize;
  const ByteArray flood = Noise(kBuffer + 9520, 11);
  const ByteArray kept(flood.begin(), flood.begin() + kBuffer);
  ASSERT_FALSE(PassesCrc(kept));
  const std::uint64_t droppedBefore = w->oComm()->DroppedBytes();
  const int replies = Replies();

  // The module answers a read with a stream the line carries without a pause: the window
  // keeps reading while the test keeps writing, and takes it all as one burst.
  w->Engine().ClearRxFrame();
  w->Click("Command12");
  ASSERT_EQ(TakeRequest().size(), 8u);
  std::size_t sent = 0;
  std::int32_t most = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        sent += WriteSome(flood, sent);
        most = std::max(most, w->oComm()->DataLen());
        return !w->Engine().RxFrame().empty();
      },
      30000));
  EXPECT_EQ(sent, flood.size());
  EXPECT_LE(most, static_cast<std::int32_t>(kBuffer));
  EXPECT_EQ(w->Engine().RxFrame().size(), kBuffer);
  EXPECT_TRUE(w->Engine().RxFrame() == kept) << "the buffer must keep the first bytes, in order";
  EXPECT_EQ(w->oComm()->DroppedBytes() - droppedBefore, flood.size() - kBuffer);
  EXPECT_EQ(w->oComm()->DataLen(), 0);
  for (int ch = 1; ch <= 8; ++ch) EXPECT_EQ(Text("CH" + std::to_string(ch)), " ");
  EXPECT_EQ(Replies(), replies);
  EXPECT_TRUE(messages.shown.empty());

  // The next sound reply decodes normally (the read went out once the flood's request had
  // had its time).
  Answered("Command8", Module1::MakeFrame("01 03 02 00 7B"));
  EXPECT_EQ(Text("CH1"), "12.3");
  EXPECT_EQ(Replies(), replies + 1);
}

}  // namespace
}  // namespace tq70::test
