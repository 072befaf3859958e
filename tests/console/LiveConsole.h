#pragma once
// The real window on the real serial library, real timers and the real event loop,
// talking to the simulated module over a pseudo-terminal mapped to COM1. Waits poll
// the event loop against generous deadlines.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <memory>

#include "console/QtPlatform.h"
#include "serial/PosixSio.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/support/SimProcess.h"

namespace tq70::test {

class LiveConsoleTest : public ::testing::Test {
 protected:
  sim::test::TempDir dir;
  std::unique_ptr<sim::test::SimProcess> module;
  PosixSio sio;
  SteadyTickCounter ticks;
  MemorySettings settings;
  RecordingMessages messages;
  std::unique_ptr<frmMain> w;

  // Starts the simulated module with these arguments and maps COM1 to it.
  void StartModule(const std::vector<std::string>& args = {}) {
    module = std::make_unique<sim::test::SimProcess>(dir, args);
    ASSERT_TRUE(module->Ready()) << module->LogText();
    sio.Map().SetOverride(1, module->Link());
    // The machine's own serial devices stay out of it: another test may hold one.
    sio.Map().SetUseDefaults(false);
  }

  void LoadWindow() {
    w = std::make_unique<frmMain>(QtConsolePlatform(sio, ticks, settings, messages));
    w->Load();
  }

  // Chooses COM1 and the rate entry, stop-bit and parity positions, and opens.
  void Open(int rateIndex = 5, int stopIndex = 0, int parityIndex = 0) {
    const int com1 = w->List("ComboPort")->findText("COM1");
    ASSERT_GE(com1, 0) << "COM1 not listed";
    w->List("ComboPort")->setCurrentIndex(com1);
    w->List("Combt")->setCurrentIndex(rateIndex);
    w->List("StopBit")->setCurrentIndex(stopIndex);
    w->List("Parity")->setCurrentIndex(parityIndex);
    w->Click("cmdOpenPort");
    ASSERT_TRUE(w->oComm()->PortOpen());
  }

  // Runs the event loop until done() holds or the deadline passes.
  bool WaitFor(const std::function<bool()>& done, int timeoutMs = 8000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > timeoutMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(2);
    }
    return true;
  }

  QString Text(const std::string& box) const { return w->TextBox(box)->text(); }
  int Pos(const std::string& list) const { return w->List(list)->currentIndex(); }

  int Replies() const { return static_cast<int>(w->MonitorText().count(QStringLiteral("接收: "))); }

  // Clicks a button and waits for the reply it asks for to be logged.
  bool Transact(const std::string& button, int timeoutMs = 8000) {
    const int before = Replies();
    w->Click(button);
    return WaitFor([&] { return Replies() > before; }, timeoutMs);
  }
};

}  // namespace tq70::test
