#pragma once
// A port object over the recording library, polled by a manual timer on a fake clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "serial/cComm.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingSio.h"

namespace tq70::test {

class CommFixture : public ::testing::Test {
 protected:
  CommFixture() {
    sio.present = {1, 3};
    comm.InitObject(timer);
  }

  // Opens port 3 (9600, 8N1) and forgets the calls that took.
  void Open(std::int32_t rate = 9600) {
    ASSERT_EQ(comm.OpenComm(3, rate, 0, 0), 0);
    sio.ClearCalls();
  }

  // Advances one millisecond at a time until done() holds; false after maxMs.
  bool AdvanceUntil(const std::function<bool()>& done, int maxMs = 2000) {
    for (int i = 0; i < maxMs && !done(); ++i) clock.Advance(1);
    return done();
  }

  // The calls a successful open of port p at rate code `code` with mode word `mode` makes.
  static std::vector<std::string> OpenCalls(int p, int code, int mode) {
    const std::string n = std::to_string(p);
    return {"sio_open(" + n + ")",
            "sio_ioctl(" + n + "," + std::to_string(code) + "," + std::to_string(mode) + ")",
            "sio_flowctrl(" + n + ",0)",
            "sio_DTR(" + n + ",1)",
            "sio_RTS(" + n + ",1)",
            "sio_getbaud(" + n + ")",
            "sio_SetWriteTimeouts(" + n + ",100)"};
  }

  RecordingSio sio;
  FakeClock clock;
  ManualTimer& timer = clock.NewTimer();
  cComm comm{sio, clock};
  int onComm = 0;
  ScopedConnection onCommConn = comm.OnComm.Connect([this] { ++onComm; });
};

}  // namespace tq70::test
