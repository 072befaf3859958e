// A detection in real time against the simulated module on a pseudo-terminal: COM16 is
// the module's link, COM1..COM15 point at paths that do not exist. The manual clock is
// advanced by the real time that passes, so the port object's polls and the detector's
// steps run at their real intervals.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "detect/cAutoComm.h"
#include "protocol/Module1.h"
#include "serial/PosixSio.h"
#include "serial/cComm.h"
#include "tests/support/FakeClock.h"
#include "tests/support/SimProcess.h"

namespace tq70::test {
namespace {


constexpr int kModulePort = 16;
constexpr auto kDetectDeadline = std::chrono::seconds(60);

TEST(DetectRealTime, FindsTheSimulatedModuleOnItsPortAt9600) {
  TempDir dir;
  {
    sim::test::SimProcess sim(dir, {});
    ASSERT_TRUE(sim.Ready()) << sim.LogText();
    const std::string& link = sim.Link();

    PortMap map;
    for (int p = cAutoComm::kFirstPort; p <= cAutoComm::kLastPort; ++p)
      map.SetOverride(p, p == kModulePort ? link : dir / ("missing" + std::to_string(p)));
    PosixSio sio(map);
    FakeClock clock;
    ManualTimer& timer1 = clock.NewTimer(300);
    ManualTimer& pollTimer = clock.NewTimer();
    cComm comm(sio, clock);
    comm.InitObject(pollTimer);
    // The window's own listeners come first, as at its creation.
    ScopedConnection windowTick = timer1.Tick.Connect([&] { timer1.Stop(); });
    ScopedConnection windowOnComm = comm.OnComm.Connect([] {});

    auto oAC = std::make_shared<cAutoComm>([] {});
    std::vector<ByteArray> replies;
    std::vector<std::string> answered;
    int foundPort = 0, foundRate = 0;
    bool done = false;
    ScopedConnection recv = oAC->RecvData.Connect([&](ByteArray& outData, bool&) {
      replies.push_back(outData);
      foundPort = oAC->ComPort();
      foundRate = oAC->Baudrate();
    });
    ScopedConnection end = oAC->EndDetect.Connect([&](std::int32_t port, std::int32_t rate, bool ok) {
      if (ok) answered.push_back(std::to_string(port) + "@" + std::to_string(rate));
    });
    ScopedConnection all = oAC->AllOK.Connect([&] {
      done = true;
      oAC.reset();
    });
    oAC->InitComm(comm, timer1, Module1::MakeFrame("00 03 00 00 00 05"));
    oAC->StartAutoDetect();

    ASSERT_TRUE(FollowRealTime(clock, [&] { return done; }, kDetectDeadline))
        << "no end of the detection within the deadline";
    EXPECT_EQ(foundPort, kModulePort);
    EXPECT_EQ(foundRate, 9600);
    EXPECT_EQ(answered, std::vector<std::string>{"16@9600"});
    ASSERT_EQ(replies.size(), 1u);
    const ByteArray& reply = replies[0];
    EXPECT_TRUE(Module1::CheckCRC(reply, static_cast<std::int16_t>(reply.size())))
        << Module1::GetHEXString(reply);
    ASSERT_GE(reply.size(), 3u);
    EXPECT_EQ(reply[1], 0x03);
    EXPECT_EQ(reply[2], 10);  // five registers
    EXPECT_FALSE(comm.PortOpen());
  }
}

}  // namespace
}  // namespace tq70::test
