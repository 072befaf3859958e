// The window's reply decoder, driven the way a reply reaches it: the take is queued on
// the (recording) serial port, the manual clock runs past the poll, silence and settle
// times, and ParseResponse decodes it under the RequestCode that stands.
//
// Input: the first byte picks the RequestCode (a byte that is itself one of the codes,
// read as a signed byte, picks that code; any other byte picks by position), the rest is
// the take. Besides "no crash, no sanitizer report" it holds the decoder to its rules:
// the whole take is taken; a take that fails the CRC test changes no field and writes no
// log entry; a valid one is logged as its hex dump; no field changes but those of the
// code's steps whose bytes lie within the take; no reply changes RequestCode; code -1
// takes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include "console/DecodeTable.h"
#include "console/Platform.h"
#include "console/frmMain.h"
#include "fuzz/FuzzCheck.h"
#include "protocol/Module1.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingSio.h"

using namespace tq70;

namespace {

constexpr int kPort = 3;
constexpr int kClearMonitorEvery = 100;  // keeps the log, and the per-input compare, short

class NoSettings final : public ISettingsStore {
 public:
  std::optional<QString> Get(const QString&, const QString&) const override { return std::nullopt; }
  bool Set(const QString&, const QString&, const QString&) override { return true; }
};

class CountingMessages final : public IMessageBox {
 public:
  int shown = 0;
  void Show(QWidget*, const QString&, const QString&, QMessageBox::Icon) override { ++shown; }
};

struct Console {
  test::FakeClock clock;
  test::RecordingSio sio;
  NoSettings settings;
  CountingMessages messages;
  std::unique_ptr<frmMain> w;
  std::vector<int> codes;            // every code of the table, 0, 7, -1 and 99
  std::set<std::string> fields;      // every field some code writes
  long inputs = 0;
};

Console* console = nullptr;  // made once, never destroyed: the window lives for the run

int PickCode(std::uint8_t selector) {
  const auto asCode = static_cast<int>(static_cast<std::int8_t>(selector));
  const auto& codes = console->codes;
  if (std::find(codes.begin(), codes.end(), asCode) != codes.end()) return asCode;
  return codes[selector % codes.size()];
}

// What every decodable field shows: a box's text, a list's position.
std::map<std::string, QString> Fields() {
  std::map<std::string, QString> shown;
  for (const std::string& name : console->fields) {
    QWidget* control = console->w->Control(name);
    if (auto* box = qobject_cast<QLineEdit*>(control)) {
      shown[name] = box->text();
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
      shown[name] = QString::number(list->currentIndex());
    } else {
      std::fprintf(stderr, "field %s is neither a box nor a list\n", name.c_str());
      std::abort();
    }
  }
  return shown;
}

// The fields this code may write with this take: its steps whose bytes the take holds.
std::set<std::string> Writable(int code, std::size_t takeSize) {
  std::set<std::string> writable;
  for (const DecodeStep& step : DecodeStepsFor(code)) {
    const std::size_t width = step.kind == StepKind::ListLow ? 1 : 2;
    if (static_cast<std::size_t>(step.byte) + width <= takeSize) writable.insert(step.field);
  }
  return writable;
}

}  // namespace

// Qt's font fallback keeps fontconfig patterns where LeakSanitizer cannot see them
// (allocated inside libfontconfig, once per face and character set). They are Qt's and
// fontconfig's, not the window's; every other allocation stays under the leak check.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt gets its own arguments so that it cannot take any of libFuzzer's.
  static int qtArgc = 1;
  static char* qtArgv[] = {(*argv)[0], nullptr};
  static QApplication app(qtArgc, qtArgv);

  console = new Console;
  for (const DecodeRow& row : DecodeTable()) {
    console->codes.push_back(row.code);
    for (const DecodeStep& step : row.steps) console->fields.insert(step.field);
  }
  console->codes.insert(console->codes.end(), {0, 7, -1, 99});
  std::sort(console->codes.begin(), console->codes.end());

  console->sio.present.insert(kPort);
  console->w = std::make_unique<frmMain>(ConsolePlatform{console->sio, console->clock,
                                                         [] { return console->clock.MakeTimer(); }, [] {},
                                                         console->settings, console->messages});
  frmMain& w = *console->w;
  w.Load();
  w.List("ComboPort")->setCurrentIndex(0);
  w.List("Combt")->setCurrentIndex(5);
  w.Click("cmdOpenPort");
  FUZZ_REQUIRE(w.oComm()->PortOpen());
  FUZZ_REQUIRE(w.AllowMonitor);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  frmMain& w = *console->w;
  const int code = PickCode(data[0]);
  const ByteArray take(data + 1, data + size);

  if (++console->inputs % kClearMonitorEvery == 0) w.Click("Command23");
  const std::map<std::string, QString> before = Fields();
  const QString monitorBefore = w.MonitorText();
  const int messagesBefore = console->messages.shown;

  w.RequestCode = code;
  w.RxFrame.clear();
  console->sio.Queue(kPort, take);
  // 1024 bytes a poll every 50 ms, then the 100 ms silence and the 300 ms settle.
  console->clock.Advance(700 + 50 * (take.size() / 1024));
  console->sio.calls.clear();

  FUZZ_REQUIRE(w.RequestCode == code);
  FUZZ_REQUIRE(console->sio.incoming[kPort].empty());
  FUZZ_REQUIRE(console->messages.shown == messagesBefore);

  const bool taken = code != -1 && !take.empty();
  const bool valid = taken && Module1::CheckCRC(take, static_cast<std::int16_t>(std::min<std::size_t>(take.size(), 32767)));
  if (taken) {
    FUZZ_REQUIRE(w.RxFrame == take);
  } else {
    FUZZ_REQUIRE(w.RxFrame.empty());
    (void)w.oComm()->GetData();  // code -1 leaves the bytes for the detector: drop them
  }

  const QString monitorAfter = w.MonitorText();
  if (valid) {
    const QString entry = QString::fromStdString(Module1::GetHEXString(take)) + "\r\n";
    FUZZ_REQUIRE(monitorAfter.startsWith(monitorBefore) && monitorAfter.endsWith(entry));
  } else {
    FUZZ_REQUIRE(monitorAfter == monitorBefore);
  }

  const std::map<std::string, QString> after = Fields();
  const std::set<std::string> writable = valid ? Writable(code, take.size()) : std::set<std::string>{};
  for (const auto& [name, shown] : before) {
    if (!writable.count(name) && after.at(name) != shown) {
      std::fprintf(stderr, "code %d changed %s from \"%s\" to \"%s\"\n", code, name.c_str(), qPrintable(shown),
                   qPrintable(after.at(name)));
      std::abort();
    }
  }
  return 0;
}
