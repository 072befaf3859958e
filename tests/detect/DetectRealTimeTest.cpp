// A detection in real time against the simulated module on a pseudo-terminal: COM16 is
// the module's link, COM1..COM15 point at paths that do not exist. The manual clock is
// advanced by the real time that passes, so the port object's polls and the detector's
// steps run at their real intervals.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "serial/PosixSio.h"
#include "tests/detect/RealTimeDetection.h"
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
    RealTimeDetection detection(sio);
    ASSERT_TRUE(detection.Run(kDetectDeadline)) << "no end of the detection within the deadline";
    EXPECT_EQ(detection.foundPort, kModulePort);
    EXPECT_EQ(detection.foundRate, 9600);
    EXPECT_EQ(detection.answered, std::vector<std::string>{"16@9600"});
    ASSERT_EQ(detection.replies.size(), 1u);
    const ByteArray& reply = detection.replies[0];
    EXPECT_TRUE(Module1::CheckCRC(reply, static_cast<std::int16_t>(reply.size())))
        << Module1::GetHEXString(reply);
    ASSERT_GE(reply.size(), 3u);
    EXPECT_EQ(reply[1], 0x03);
    EXPECT_EQ(reply[2], 10);  // five registers
    EXPECT_FALSE(detection.Comm().PortOpen());
  }
}

}  // namespace
}  // namespace tq70::test
