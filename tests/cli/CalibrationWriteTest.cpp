// calibrate when the module's answers are lost around its write: what the module holds is
// said as far as it is known ("may have been written", or read back), and once the write
// is done the table shows the offsets in force whatever fails after it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "serial/Global.h"
#include "serial/PosixSio.h"
#include "serial/SerialLine.h"
#include "tests/support/Pty.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace tq70::test {
namespace calibration_write {

using json = nlohmann::json;
using sim::test::CommandResult;
using sim::test::RunCommand;
using sim::test::SimProcess;
using sim::test::TempDir;
using namespace std::chrono_literals;

// A line between tq70ctl and the simulated module that loses the module's answers to some
// requests: counting from the first write (0: the write itself), those from `from` on,
// `count` of them. tq70ctl writes each request whole, so each read of it is one request.
class LosingLine {
 public:
  LosingLine(const std::string& moduleLink, int from, int count) : from_(from), count_(count) {
    module_.Map().SetOverride(kPort, moduleLink);
    opened_ = pty_.Ok() && module_.sio_open(kPort) == 0 &&
              module_.sio_ioctl(kPort, Global::BaudToCode(9600), SerialLine{}.ModeWord()) == 0;
    if (opened_) thread_ = std::thread([this] { Relay(); });
  }
  ~LosingLine() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (opened_) module_.sio_close(kPort);
  }
  bool Ok() const { return opened_; }
  const std::string& Link() const { return pty_.LinkPath(); }

 private:
  static constexpr int kPort = 1;

  void Relay() {
    std::uint8_t buffer[512];
    int sinceWrite = -1;  // requests since the first write; -1: none yet
    bool losing = false;
    while (!stop_) {
      pollfd program{pty_.Master(), POLLIN, 0};
      ::poll(&program, 1, 1);
      const ssize_t asked = ::read(pty_.Master(), buffer, sizeof buffer);
      if (asked >= 2) {
        if (sinceWrite >= 0 || buffer[1] != 0x03) ++sinceWrite;
        losing = sinceWrite >= from_ && sinceWrite < from_ + count_;
        module_.sio_write(kPort, buffer, static_cast<int>(asked));
      }
      const int answered = module_.sio_read(kPort, buffer, sizeof buffer);
      if (answered > 0 && !losing) pty_.Write(ByteArray(buffer, buffer + answered));
    }
  }

  Pty pty_;
  PosixSio module_;
  int from_, count_;
  bool opened_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The bath at 100 degrees, CH2 reading 1.3 high: calibrate writes CH2's offset, -1.3.
TEST(CalibrationWrite, WhatTheModuleHoldsIsSaidAsFarAsItIsKnown) {
  TempDir dir;
  SimProcess module(dir, {"--truth", "100", "--sensor-error", "2:1.3", "--noise", "0"});
  ASSERT_TRUE(module.Ready()) << module.LogText();
  struct Case {
    const char* name;
    int from, count;
    const char* says;
    json offsetAfter;
    const char* state;
  };
  const Case cases[] = {
      {"the write's answer and its read-back lost", 0, 2, "the offsets were written, as read back", -1.3, "written"},
      {"the module silent from the write on", 0, 1000, "the offsets may have been written", nullptr, "unknown"},
      {"the module silent after the write's read-back", 2, 1000, "the offsets were written and are in force", -1.3,
       "written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunCommand({TQ70CTL_BINARY, "--port", module.Link(), "set", "offset", "2", "0"}).exitCode, 0);
    CommandResult r;
    {
      LosingLine line(module.Link(), c.from, c.count);
      ASSERT_TRUE(line.Ok());
      r = RunCommand({TQ70CTL_BINARY, "--port", line.Link(), "--timeout", "1000", "--retries", "0", "--json",
                      "calibrate", "--ref", "100", "--channels", "2", "--samples", "2", "--interval", "0.05"},
                     60s);
    }
    EXPECT_EQ(r.exitCode, 3) << r.output;
    json run;
    ASSERT_NO_THROW(run = json::parse(r.output)) << r.output;
    EXPECT_NE(run.value("error", "").find(c.says), std::string::npos) << r.output;
    ASSERT_EQ(run["channels"].size(), 1U) << r.output;
    EXPECT_EQ(run["channels"][0]["offset_after"], c.offsetAfter) << r.output;
    EXPECT_EQ(run["channels"][0]["state"], c.state) << r.output;
    // In each case the module did take the write.
    const CommandResult held = RunCommand({TQ70CTL_BINARY, "--port", module.Link(), "--json", "read", "offsets"});
    EXPECT_EQ(json::parse(held.output)["offsets"][1], -1.3) << held.output;
  }
}

}  // namespace calibration_write
}  // namespace tq70::test
