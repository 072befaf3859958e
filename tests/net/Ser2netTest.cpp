// The simulated module behind the real ser2net: a raw TCP port and a Telnet/RFC 2217
// port bridged to its pseudo-terminal, reached through the serial library as the
// console reaches them. ser2net applies RFC 2217 line settings to the pseudo-terminal,
// and the module stays silent at any rate but its own, so a wrong rate is seen.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "serial/PosixSio.h"
#include "serial/cComm.h"
#include "tests/support/Ser2net.h"
#include "tests/support/RtuFrames.h"
#include "tests/support/SimProcess.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPort.h"

namespace tq70::test {
namespace {

using sim::test::Bytes;
using sim::test::ReadRequest;
using sim::test::Registers;
using sim::test::WriteRequest;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kChannelTemps = 0x0028;
constexpr std::uint16_t kChannelOffsets = 0x01F4;

class Ser2netBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Ser2net::Program().empty()) GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(module.Ready()) << module.LogText();
    ASSERT_TRUE(server.Start()) << server.Log();
  }

  void OpenAt(const std::string& url) {
    ASSERT_TRUE(sio.Map().SetOverride(kPort, url));
    ASSERT_EQ(sio.sio_open(kPort), 0) << url << ": " << sio.LastOpenError(kPort) << "\n" << server.Log();
    ASSERT_EQ(sio.sio_ioctl(kPort, kCode9600, k8N1), 0) << sio.LastOpenError(kPort);
  }

  // Sends a request and collects the reply: `count` bytes, or what came within `wait`.
  Bytes Exchange(const Bytes& request, std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    if (sio.sio_write(kPort, request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size())) {
      return {};
    }
    Bytes got;
    std::uint8_t buf[256];
    const auto end = Clock::now() + wait;
    while (got.size() < count && Clock::now() < end) {
      const int n = sio.sio_read(kPort, buf, sizeof buf);
      if (n < 0) break;
      got.insert(got.end(), buf, buf + n);
      if (n == 0) ::usleep(2000);
    }
    return got;
  }

  bool ModuleAnswers() {
    const Bytes reply = Exchange(ReadRequest(1, kChannelTemps, 8), 21);
    return Registers(reply, 1, 8).has_value();
  }

  sim::test::TempDir dir;
  sim::test::SimProcess module{dir, {}};
  Ser2net server{dir.Path().string(), module.Link()};
  PosixSio sio;
};

// The port object polls and announces replies exactly as for a local device.
void ReadTemperaturesThroughThePortObject(PosixSio& sio, const std::string& url) {
  ASSERT_TRUE(sio.Map().SetOverride(kPort, url));
  FakeClock clock;
  ManualTimer& timer = clock.NewTimer();
  cComm comm(sio, clock);
  comm.InitObject(timer);
  int announced = 0;
  ScopedConnection conn = comm.OnComm.Connect([&] { ++announced; });
  ASSERT_EQ(comm.OpenComm(kPort, 9600, 0, 0), 0) << sio.LastOpenError(kPort);
  const Bytes request = ReadRequest(1, kChannelTemps, 8);
  comm.SendData(ByteArray(request.begin(), request.end()));
  // The manual clock follows real time, so the silence that ends a reply is real too
  // and a reply split by the network is still announced once, whole.
  const auto end = Clock::now() + std::chrono::seconds(5);
  auto last = Clock::now();
  while (announced == 0 && Clock::now() < end) {
    ::usleep(5000);
    const auto now = Clock::now();
    clock.Advance(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()));
    last += std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
  }
  ASSERT_EQ(announced, 1);
  const ByteArray reply = comm.GetData();
  EXPECT_TRUE(Registers(Bytes(reply.begin(), reply.end()), 1, 8).has_value()) << testing::PrintToString(reply);
  comm.CloseComm();
}

TEST_F(Ser2netBridge, RawTcpCarriesRequestAndReply) {
  EXPECT_EQ(sio.KindOf(kPort), PortKind::Device);
  ReadTemperaturesThroughThePortObject(sio, server.RawUrl());
  EXPECT_EQ(sio.KindOf(kPort), PortKind::RawTcp);
}

TEST_F(Ser2netBridge, Rfc2217CarriesRequestAndReply) {
  ReadTemperaturesThroughThePortObject(sio, server.TelnetUrl());
  EXPECT_EQ(sio.KindOf(kPort), PortKind::Rfc2217);
}

TEST_F(Ser2netBridge, Rfc2217CarriesFFBytesAsSingleBytesBothWays) {
  OpenAt(server.TelnetUrl());
  // An offset of -0.1 degree is FFFF: the request and its echo both hold FF FF.
  const Bytes write = WriteRequest(1, kChannelOffsets, 0xFFFF);
  EXPECT_EQ(Exchange(write, write.size()), write);
  const auto offsets = Registers(Exchange(ReadRequest(1, kChannelOffsets, 2), 9), 1, 2);
  ASSERT_TRUE(offsets.has_value());
  EXPECT_EQ((*offsets)[0], 0xFFFF);
  EXPECT_EQ((*offsets)[1], 0x0000);
  EXPECT_NE(module.LogText().find("rx 01 06 01 F4 FF FF"), std::string::npos) << module.LogText();
}

TEST_F(Ser2netBridge, Rfc2217RateChangesReachTheLine) {
  OpenAt(server.TelnetUrl());
  EXPECT_EQ(sio.sio_getbaud(kPort), 9600);
  EXPECT_EQ(sio.sio_DTR(kPort, 1), 0);  // a pseudo-terminal has no modem lines
  EXPECT_EQ(sio.sio_RTS(kPort, 1), 0);
  EXPECT_EQ(sio.sio_flowctrl(kPort, 0), 0);
  EXPECT_TRUE(ModuleAnswers());

  ASSERT_EQ(sio.sio_ioctl(kPort, kCode19200, k8N1), 0);
  EXPECT_EQ(sio.sio_getbaud(kPort), 19200);
  EXPECT_TRUE(Exchange(ReadRequest(1, kChannelTemps, 8), 21, std::chrono::seconds(1)).empty());
  EXPECT_NE(module.LogText().find("the line is set to 19200"), std::string::npos) << module.LogText();

  ASSERT_EQ(sio.sio_ioctl(kPort, kCode9600, k8N1), 0);
  EXPECT_EQ(sio.sio_getbaud(kPort), 9600);
  EXPECT_TRUE(ModuleAnswers());
}

TEST_F(Ser2netBridge, AServerThatStopsMidSessionLeavesAPortThatSaysSo) {
  for (const bool telnet : {false, true}) {
    SCOPED_TRACE(telnet ? "rfc2217" : "raw");
    OpenAt(telnet ? server.TelnetUrl() : server.RawUrl());
    ASSERT_TRUE(ModuleAnswers());
    server.Stop();

    std::uint8_t buf[64];
    int r = 0;
    for (int i = 0; i < 5000 && (r = sio.sio_read(kPort, buf, sizeof buf)) >= 0; ++i) ::usleep(1000);
    EXPECT_LT(r, 0);
    EXPECT_EQ(sio.PortError(kPort), ECONNRESET);
    EXPECT_LT(sio.sio_getbaud(kPort), 0);
    EXPECT_LT(sio.sio_write(kPort, buf, 8), 0);
    EXPECT_EQ(sio.sio_close(kPort), 0);

    ASSERT_TRUE(server.Start()) << server.Log();  // the same ports again
    OpenAt(telnet ? server.TelnetUrl() : server.RawUrl());
    EXPECT_TRUE(ModuleAnswers());
    EXPECT_EQ(sio.sio_close(kPort), 0);
    // ser2net lets go of the device a moment after a client leaves, and until then turns
    // a client of its other port away; a fresh start serves the next mode at once.
    server.Stop();
    ASSERT_TRUE(server.Start()) << server.Log();
  }
}

}  // namespace
}  // namespace tq70::test
