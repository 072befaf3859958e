// Adding a register is one row: a register only this test has, appended to the register
// table before anything looks at it, is read through the window's engine and command
// table and through tq70ctl's read, with no other change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/Cli.h"
#include "console/Commands.h"
#include "console/RequestCodes.h"
#include "console/RequestEngine.h"
#include "protocol/Module1.h"
#include "protocol/RegisterMap.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Pty.h"
#include "tests/support/RecordingSio.h"
#include "tests/support/TempDir.h"

namespace tq70::test {
namespace {

using Module1::Req;

// A register the module does not have: a cold-junction temperature at 0x0026.
constexpr Req kColdJunction = static_cast<Req>(100);

class ColdJunctionRow : public ::testing::Environment {
 public:
  void SetUp() override {
    Module1::AppendRegisterForTests({"cold-junction", kColdJunction, kColdJunction, 0x0026, Module1::Coding::Temperature});
  }
};
const auto* const kRow = ::testing::AddGlobalTestEnvironment(new ColdJunctionRow);

const ByteArray kRequest = Module1::MakeFrame("01 03 00 26 00 01");
const ByteArray kReply = Module1::MakeFrame("01 03 02 00 FD");  // 25.3 degrees

TEST(AddedRegister, TheWindowsEngineReadsItByItsCommandRow) {
  const CommandSpec* read = FindRequest(kColdJunction);
  ASSERT_NE(read, nullptr);
  EXPECT_GE(read->requestCode, code::kFirstRegisterRead);
  EXPECT_EQ(DecodeStepsFor(read->requestCode).size(), 1U);

  FakeClock clock;
  RecordingSio sio;
  RequestEngine engine{sio, clock, [&clock] { return clock.MakeTimer(); }};
  std::map<std::string, QString> shown;
  ScopedConnection c = engine.Decoded.Connect([&](const DecodedValue& v) { shown[v.field] = v.text; });
  constexpr int kPort = 3;
  sio.present.insert(kPort);
  engine.Start();
  ASSERT_EQ(engine.Comm()->OpenComm(kPort, 9600, kOneStopBit, kNoParity), kOpened);
  sio.onWrite = [&](int port, const ByteArray&) { sio.Queue(port, kReply); };

  engine.Send(read->requestCode, Module1::RequestOf(1, read->request, read->channel));
  clock.Advance(1000);
  ASSERT_EQ(sio.writes.size(), 1U);
  EXPECT_EQ(Module1::GetHEXString(sio.writes[0]), Module1::GetHEXString(kRequest));
  EXPECT_EQ(shown, (std::map<std::string, QString>{{"cold-junction", "25.3"}}));
}

// tq70ctl in this process, on a pseudo-terminal whose far end answers the one read.
TEST(AddedRegister, TqctlReadsItByName) {
  TempDir home;
  ::setenv("HOME", home.Path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  std::thread module([&pty] {
    if (pty.Read(kRequest.size()) == kRequest) pty.Write(kReply);
  });
  std::vector<std::string> args = {"tq70ctl", "--port", pty.LinkPath(), "--station", "1", "--json", "read", "cold-junction"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStdout();
  const int exitCode = cli::Run(static_cast<int>(argv.size()), argv.data());
  const std::string output = ::testing::internal::GetCapturedStdout();
  module.join();
  EXPECT_EQ(exitCode, 0) << output;
  EXPECT_EQ(nlohmann::json::parse(output), nlohmann::json::parse(R"({"station": 1, "cold_junction": 25.3})")) << output;
}

}  // namespace
}  // namespace tq70::test
