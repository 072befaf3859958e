#pragma once
// A detection driven by a manual clock, a recording serial library and a real port
// object, with a stand-in for the window: its own Timer1 and OnComm listeners connected
// first (the tick one stops the timer, as the window does while RequestCode is -1), and
// listeners of the detector's events that write the monitor lines the window writes and
// release the detector inside AllOK.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "detect/cAutoComm.h"
#include "protocol/Module1.h"
#include "serial/Global.h"
#include "serial/cComm.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingSio.h"

namespace tq70::test {

inline std::string StartLine(int port, int rate) {
  return "开始检测: COM-" + std::to_string(port) + ", 波特率 = " + std::to_string(rate);
}

inline std::string EndLine(int port, int rate, bool ok) {
  return "完成检测: COM-" + std::to_string(port) + ", 波特率 = " + std::to_string(rate) + ", " +
         (ok ? "通讯正常" : "通讯超时");
}

// What the module sends back to the probe (station 1, five registers).
inline ByteArray ModuleReply() { return Module1::MakeFrame("01 03 0A 00 01 00 0C 00 00 00 01 00 00"); }

class DetectorFixture : public ::testing::Test {
 protected:
  FakeClock clock;
  RecordingSio sio;
  // The window's settle timer first, then the port object's poll timer, as the window
  // creates them.
  ManualTimer& timer1 = clock.NewTimer(300);
  ManualTimer& pollTimer = clock.NewTimer();
  cComm comm{sio, clock};
  const ByteArray probe = Module1::MakeFrame("00 03 00 00 00 05");

  // The window's side.
  ScopedConnection windowTick, windowOnComm;
  int windowTicksHeard = 0;
  std::shared_ptr<cAutoComm> oAC;
  std::weak_ptr<cAutoComm> detector;  // watches the released object
  std::function<void()> doEvents = [this] { sio.calls.push_back("yield"); };
  int continuesLeft = 0;  // replies after which the listener asks to go on
  bool aliveInsideAllOK = false;

  // What the monitor shows, and when.
  std::vector<std::string> lines;
  std::vector<std::uint64_t> startTimes, endTimes;
  std::vector<std::size_t> callMarks;  // sio.calls.size() at each StartDetect
  std::vector<ByteArray> replies;
  int foundPort = 0, foundRate = 0;
  bool done = false;

  void SetUp() override {
    Global::InitLineTables();
    comm.InitObject(pollTimer);
    windowTick = timer1.Tick.Connect([this] {
      ++windowTicksHeard;
      timer1.Stop();
    });
    windowOnComm = comm.OnComm.Connect([] {});
  }

  // A module on `port` that answers every probe sent at `rate` (0: at any rate).
  void ModuleOn(int port, int rate, ByteArray reply = ModuleReply()) {
    sio.present.insert(port);
    sio.onWrite = [this, port, rate, reply](int p, const ByteArray&) {
      if (p == port && (rate == 0 || sio.baudCode[p] == Global::BaudToCode(rate))) sio.Queue(p, reply);
    };
  }

  void StartDetection() {
    oAC = std::make_shared<cAutoComm>([this] { doEvents(); });
    detector = oAC;
    cAutoComm& d = *oAC;
    conns.emplace_back(d.StartDetect.Connect([this](std::int32_t port, std::int32_t rate) {
      startTimes.push_back(clock.Now());
      callMarks.push_back(sio.calls.size());
      lines.push_back(StartLine(port, rate));
    }));
    conns.emplace_back(d.EndDetect.Connect([this](std::int32_t port, std::int32_t rate, bool ok) {
      endTimes.push_back(clock.Now());
      lines.push_back(EndLine(port, rate, ok));
    }));
    conns.emplace_back(d.RecvData.Connect([this](ByteArray& outData, bool& isContinue) {
      lines.push_back("收到: ");
      lines.push_back("    " + oAC->GetHEXString(outData));
      replies.push_back(outData);
      foundPort = oAC->ComPort();
      foundRate = oAC->Baudrate();
      if (continuesLeft > 0) {
        --continuesLeft;
        isContinue = true;
      }
    }));
    conns.emplace_back(d.AllOK.Connect([this] {
      lines.push_back("检测完成!");
      done = true;
      oAC.reset();  // the window lets go of its detector here
      aliveInsideAllOK = !detector.expired();
    }));
    d.InitComm(comm, timer1, probe);
    d.StartAutoDetect();
  }

  // Advances the clock a millisecond at a time until AllOK (or the limit).
  void RunToEnd(std::uint64_t limitMs = 600000) {
    const std::uint64_t end = clock.Now() + limitMs;
    while (!done && clock.Now() < end) clock.Advance(1);
    ASSERT_TRUE(done) << "no AllOK within " << limitMs << " ms";
  }

  // The open, close, write and yield calls of attempt k (from its StartDetect on).
  std::vector<std::string> AttemptCalls(std::size_t k) const {
    const std::size_t from = callMarks.at(k);
    const std::size_t to = k + 1 < callMarks.size() ? callMarks[k + 1] : sio.calls.size();
    std::vector<std::string> out;
    for (std::size_t i = from; i < to; ++i) {
      const auto& c = sio.calls[i];
      if (c == "yield" || c.starts_with("sio_open") || c.starts_with("sio_close") ||
          c.starts_with("sio_write"))
        out.push_back(c);
    }
    return out;
  }

  static std::vector<std::string> NoReplyLines(int fromPort) {
    std::vector<std::string> out;
    for (int p = fromPort; p <= cAutoComm::kLastPort; ++p) {
      out.push_back(StartLine(p, 300));
      out.push_back(EndLine(p, 300, false));
    }
    return out;
  }

 private:
  std::vector<ScopedConnection> conns;
};

}  // namespace tq70::test
