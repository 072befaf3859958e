#pragma once
// The real window on the real serial library and Qt timers, facing the faults of a
// technician's day: the simulated module (stopped, paused, restarted), a module driven by
// hand on a pseudo-terminal, other programs and settings files.
#include <QString>
#include <memory>
#include <string>

#include "console/QtPlatform.h"
#include "tests/console/LiveConsole.h"
#include "tests/support/Pty.h"

namespace tq70::test {

class FaultTest : public LiveConsoleTest {
 protected:
  std::unique_ptr<Pty> hand;  // a module driven by the test

  void TearDown() override { w.reset(); }

  // Puts a hand-driven module on the line behind `port`.
  void WireHandModule(int port = 1);
  // The request the window sent, as the module reads it (empty if none came).
  ByteArray TakeRequest(std::size_t size = 8);
  // Writes what the line will take without waiting; how many bytes went.
  std::size_t WriteSome(const ByteArray& bytes, std::size_t from);

  // Loads the window over the given settings store instead of the in-memory one.
  void LoadWindowWith(ISettingsStore& store);
  // Chooses `portText` at "9600" and opens it.
  void OpenAt(const QString& portText);

  // Runs the event loop, idle, for `ms`; the processor time this process spent meanwhile.
  double IdleCpuMs(int ms);

  int Count(const QString& text) const { return static_cast<int>(w->MonitorText().count(text)); }
  bool IsNumber(const std::string& box) const;
};

}  // namespace tq70::test
