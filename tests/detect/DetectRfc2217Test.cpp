// A detection through a serial device server: the simulated module runs at 19200 behind
// the real ser2net, and COM1 names its Telnet/RFC 2217 port. Each attempt's rate reaches
// the module's line through the server, so the module answers only the 19200 attempt.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "serial/PosixSio.h"
#include "tests/detect/RealTimeDetection.h"
#include "tests/support/Ser2net.h"
#include "tests/support/SimProcess.h"

namespace tq70::test {
namespace {

TEST(DetectRfc2217, WalksTheRatesThroughTheServerAndFindsTheModulesOwn) {
  if (Ser2net::Program().empty()) GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh installs it)";
  sim::test::TempDir dir;
  sim::test::SimProcess module(dir, {"--baud", "6"});  // 19200
  ASSERT_TRUE(module.Ready()) << module.LogText();
  Ser2net server(dir.Path().string(), module.Link());
  ASSERT_TRUE(server.Start()) << server.Log();

  PortMap map;
  map.SetOverride(cAutoComm::kFirstPort, server.TelnetUrl());
  for (int p = cAutoComm::kFirstPort + 1; p <= cAutoComm::kLastPort; ++p) {
    map.SetOverride(p, dir / ("missing" + std::to_string(p)));
  }
  PosixSio sio(map);
  RealTimeDetection detection(sio);
  // Replies cross a real network and server.
  ASSERT_TRUE(detection.Run(std::chrono::seconds(45)))
      << "no end of the detection within the deadline\n" << module.LogText();
  EXPECT_EQ(detection.answered, std::vector<std::string>{"1@19200"}) << module.LogText();
  // The slower rates reached the module's line and went unanswered there.
  EXPECT_NE(module.LogText().find("the line is set to 9600"), std::string::npos) << module.LogText();
  EXPECT_FALSE(detection.Comm().PortOpen());
}

}  // namespace
}  // namespace tq70::test
