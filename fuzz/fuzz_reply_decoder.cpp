// The engine's reply decoder: the request of a code is put on the line, the take is
// queued on the (recording) serial port, one poll of the port object reads it and the
// engine parses it, as its settle timer would have it do (the timing itself is the unit
// tests' business). No window and no application object: the engine reports values and
// monitor lines through its events.
//
// Input: the first byte picks the RequestCode (a byte that is itself one of the codes,
// read as a signed byte, picks that code; any other byte picks by position), the rest is
// the take. Besides "no crash, no sanitizer report" it holds the decoder to its rules:
// the whole take is taken; a take that answers the request is logged as that frame (an
// exception also named) and fills only the fields of the code's steps (none for an
// exception); a take that begins the answer waits silently for its rest; any other take
// fills nothing and is shown on one line as not valid; no reply changes RequestCode; and
// the request is done with once answered.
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
#include "protocol/RegisterMap.h"
#include "protocol/ReplyFrame.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingSio.h"

using namespace tq70;

namespace {

constexpr int kPort = 3;

struct Request {
  std::int32_t code;
  Module1::Request typed;  // station 1
  Module1::ReplyExpectation expected;
};

struct Rig {
  test::FakeClock clock;
  test::RecordingSio sio;
  RequestEngine engine{sio, clock, [this] { return clock.MakeTimer(); }};
  std::vector<Request> requests;  // one per code of the table, a write and code 7
  std::set<std::string> written;  // fields the last take wrote
  std::vector<QString> lines;     // monitor lines of the last take
  ScopedConnection decoded = engine.Decoded.Connect([this](const DecodedValue& v) { written.insert(v.field); });
  ScopedConnection monitor = engine.Monitor.Connect([this](const QString& line) { lines.push_back(line); });
};

Rig* rig = nullptr;  // made once, never destroyed: the engine lives for the run

const Request& PickRequest(std::uint8_t selector) {
  const auto asCode = static_cast<std::int32_t>(static_cast<std::int8_t>(selector));
  for (const Request& r : rig->requests) {
    if (r.code == asCode) return r;
  }
  return rig->requests[selector % rig->requests.size()];
}

// The fields a code may write from this answer: its steps whose bytes the frame holds.
std::set<std::string> Writable(std::int32_t code, std::size_t frameSize) {
  std::set<std::string> writable;
  for (const DecodeStep& step : DecodeStepsFor(code)) {
    const std::size_t width = step.kind == StepKind::ListLow ? 1 : 2;
    if (static_cast<std::size_t>(step.byte) + width <= frameSize) writable.insert(step.field);
  }
  return writable;
}

void AddRequest(std::int32_t code, const Module1::Request& typed) {
  const auto expected = Module1::ExpectationOf(Module1::FrameOf(typed));
  FUZZ_REQUIRE(expected.has_value());
  rig->requests.push_back({code, typed, *expected});
}

QString Hex(std::span<const std::uint8_t> bytes) {
  return QString::fromStdString(Module1::GetHEXString(ByteArray(bytes.begin(), bytes.end())));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rig = new Rig;
  for (const CommandSpec& c : CommandTable()) {
    if (!c.decode.empty()) AddRequest(c.requestCode, Module1::RequestOf(1, c.request, c.channel));
  }
  AddRequest(0, Module1::RequestOf(1, Module1::Req::OffsetWrite, 1, {0x000A}));
  AddRequest(7, Module1::RequestOf(1, Module1::Req::TempRead, 1));
  rig->sio.recordCalls = false;
  rig->sio.present.insert(kPort);
  rig->engine.Start();
  FUZZ_REQUIRE(rig->engine.Comm()->OpenComm(kPort, 9600, kOneStopBit, kNoParity) == kOpened);
  FUZZ_REQUIRE(rig->engine.AllowMonitor());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  RequestEngine& engine = rig->engine;
  const Request& request = PickRequest(data[0]);
  const ByteArray take(data + 1, data + size);
  engine.Send(request.code, request.typed);
  FUZZ_REQUIRE(engine.Awaiting());
  rig->written.clear();
  rig->lines.clear();
  engine.ClearRxFrame();
  rig->sio.Queue(kPort, take);
  engine.PollTimer().Tick.Raise();  // the poll reads up to 1024 bytes: the whole take
  engine.ParseResponse();

  FUZZ_REQUIRE(engine.RequestCode() == request.code);
  FUZZ_REQUIRE(rig->sio.incoming[kPort].empty());
  if (take.empty()) {
    FUZZ_REQUIRE(rig->lines.empty() && rig->written.empty());
    FUZZ_REQUIRE(engine.Awaiting());
    engine.PortClosed();  // nothing came: let the request go
    return 0;
  }
  FUZZ_REQUIRE(engine.RxFrame() == take);

  const auto found = Module1::FindReply(request.expected, take);
  if (!found) {
    FUZZ_REQUIRE(rig->written.empty());
    if (Module1::BeginsAnswer(request.expected, take)) {
      FUZZ_REQUIRE(rig->lines.empty());  // its rest may still come within the window
    } else {
      FUZZ_REQUIRE(rig->lines.size() == 1 && rig->lines[0].endsWith(Hex(take)));
    }
    FUZZ_REQUIRE(engine.Awaiting());  // still this request's window
    engine.PortClosed();
    return 0;
  }
  const auto answer = found->In(take);
  FUZZ_REQUIRE(!engine.Awaiting());
  FUZZ_REQUIRE(rig->lines.size() == (found->exception ? 2u : 1u));
  FUZZ_REQUIRE(rig->lines[0].endsWith(Hex(answer)));
  const std::set<std::string> writable = found->exception ? std::set<std::string>{} : Writable(request.code, answer.size());
  for (const std::string& field : rig->written) {
    if (!writable.count(field)) {
      std::fprintf(stderr, "code %d wrote %s\n", request.code, field.c_str());
      std::abort();
    }
  }
  return 0;
}
