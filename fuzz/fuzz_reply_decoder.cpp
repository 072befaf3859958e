// The engine's reply decoder, driven the way a reply reaches it: the take is queued on
// the (recording) serial port, the manual clock runs past the poll, silence and settle
// times, and the engine decodes it under the RequestCode that stands. No window and no
// application object: the engine reports values and monitor lines through its events.
//
// Input: the first byte picks the RequestCode (a byte that is itself one of the codes,
// read as a signed byte, picks that code; any other byte picks by position), the rest is
// the take. Besides "no crash, no sanitizer report" it holds the decoder to its rules:
// the whole take is taken; a take that fails the CRC test writes no field and no log
// entry; a valid one is logged as its hex dump; no field is written but those of the
// code's steps whose bytes lie within the take; no reply changes RequestCode; code -1
// takes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console/Commands.h"
#include "console/RequestEngine.h"
#include "fuzz/FuzzCheck.h"
#include "protocol/Module1.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingSio.h"

using namespace tq70;

namespace {

constexpr int kPort = 3;

struct Rig {
  test::FakeClock clock;
  test::RecordingSio sio;
  RequestEngine engine{sio, clock, clock.MakeTimer(), clock.MakeTimer()};
  std::vector<std::int32_t> codes;  // every code of the table, 0, 7, -1 and 99
  std::set<std::string> written;    // fields the last take wrote
  std::vector<QString> lines;       // monitor lines of the last take
  ScopedConnection decoded = engine.Decoded.Connect([this](const DecodedValue& v) { written.insert(v.field); });
  ScopedConnection monitor = engine.Monitor.Connect([this](const QString& line) { lines.push_back(line); });
};

Rig* rig = nullptr;  // made once, never destroyed: the engine lives for the run

std::int32_t PickCode(std::uint8_t selector) {
  const auto asCode = static_cast<std::int32_t>(static_cast<std::int8_t>(selector));
  const auto& codes = rig->codes;
  if (std::find(codes.begin(), codes.end(), asCode) != codes.end()) return asCode;
  return codes[selector % codes.size()];
}

// The fields this code may write with this take: its steps whose bytes the take holds.
std::set<std::string> Writable(std::int32_t code, std::size_t takeSize) {
  std::set<std::string> writable;
  for (const DecodeStep& step : DecodeStepsFor(code)) {
    const std::size_t width = step.kind == StepKind::ListLow ? 1 : 2;
    if (static_cast<std::size_t>(step.byte) + width <= takeSize) writable.insert(step.field);
  }
  return writable;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rig = new Rig;
  for (const CommandSpec& c : CommandTable()) {
    if (!c.decode.empty()) rig->codes.push_back(c.requestCode);
  }
  rig->codes.insert(rig->codes.end(), {0, 7, -1, 99});
  std::sort(rig->codes.begin(), rig->codes.end());
  rig->sio.present.insert(kPort);
  rig->engine.Start();
  FUZZ_REQUIRE(rig->engine.Comm()->OpenComm(kPort, 9600, kOneStopBit, kNoParity) == kOpened);
  FUZZ_REQUIRE(rig->engine.AllowMonitor());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  RequestEngine& engine = rig->engine;
  const std::int32_t code = PickCode(data[0]);
  const ByteArray take(data + 1, data + size);
  rig->written.clear();
  rig->lines.clear();

  engine.SetRequestCode(code);
  engine.ClearRxFrame();
  rig->sio.Queue(kPort, take);
  // 1024 bytes a poll every 50 ms, then the 100 ms silence and the 300 ms settle.
  rig->clock.Advance(700 + 50 * (take.size() / 1024));
  rig->sio.calls.clear();

  FUZZ_REQUIRE(engine.RequestCode() == code);
  FUZZ_REQUIRE(rig->sio.incoming[kPort].empty());

  const bool taken = code != -1 && !take.empty();
  const bool valid =
      taken && Module1::CheckCRC(take, static_cast<std::int16_t>(std::min<std::size_t>(take.size(), 32767)));
  if (taken) {
    FUZZ_REQUIRE(engine.RxFrame() == take);
  } else {
    FUZZ_REQUIRE(engine.RxFrame().empty());
    (void)engine.Comm()->GetData();  // code -1 leaves the bytes for the detector: drop them
  }

  if (valid) {
    FUZZ_REQUIRE(rig->lines.size() == 1);
    FUZZ_REQUIRE(rig->lines[0].endsWith(QString::fromStdString(Module1::GetHEXString(take))));
  } else {
    FUZZ_REQUIRE(rig->lines.empty());
  }

  const std::set<std::string> writable = valid ? Writable(code, take.size()) : std::set<std::string>{};
  for (const std::string& field : rig->written) {
    if (!writable.count(field)) {
      std::fprintf(stderr, "code %d wrote %s\n", code, field.c_str());
      std::abort();
    }
  }
  return 0;
}
