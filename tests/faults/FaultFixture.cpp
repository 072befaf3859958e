/*
 * Provides the fault fixture's helpers. A pseudo-terminal is mapped in as the module's port, and
 * requests and replies pass through its master side. The window is built and loaded on the console
 * platform and opened on a listed port. The fixture also measures the process's CPU use while idle
 * and checks whether a field holds a number.
 */
#include "tests/faults/FaultFixture.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>

namespace tq70::test {
namespace {

// Adds user and system time in milliseconds: 1 s and 500 µs gives 1000.5.
double CpuMs(const rusage& u) {
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

}  // namespace

void FaultTest::WireHandModule(int port) {
  hand = std::make_unique<Pty>();
  ASSERT_TRUE(hand->Ok());
  ASSERT_TRUE(sio.Map().SetOverride(port, hand->LinkPath()));
}

ByteArray FaultTest::TakeRequest(std::size_t size) { return hand->Read(size); }

// Returns 0 when nothing is left, the write fails or it takes nothing, so callers can keep adding
// results until the whole array is sent.
std::size_t FaultTest::WriteSome(const ByteArray& bytes, std::size_t from) {
  if (from >= bytes.size()) return 0;
  const ssize_t n = ::write(hand->Master(), bytes.data() + from, bytes.size() - from);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void FaultTest::LoadWindowWith(ISettingsStore& store) {
  w = std::make_unique<frmMain>(QtConsolePlatform(sio, ticks, store, messages));
  w->Load();
}

void FaultTest::OpenAt(const QString& portText) {
  const int index = w->List("ComboPort")->findText(portText);
  ASSERT_GE(index, 0) << portText.toStdString() << " not listed";
  w->List("ComboPort")->setCurrentIndex(index);
  w->List("Combt")->setCurrentIndex(5);
  w->Click("cmdOpenPort");
  ASSERT_TRUE(w->oComm()->PortOpen()) << w->MonitorText().toStdString();
}

// The event loop keeps the window's timers firing, so the result is CPU spent by the idle window
// over `ms`.
double FaultTest::IdleCpuMs(int ms) {
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  ::getrusage(RUSAGE_SELF, &after);
  return CpuMs(after) - CpuMs(before);
}

bool FaultTest::IsNumber(const std::string& box) const {
  bool ok = false;
  Text(box).toDouble(&ok);
  return ok;
}

}  // namespace tq70::test
