// Network ports against loopback listeners of the test's own: every way a connection
// can fail, and one that is lost mid-session. No server program is involved.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "serial/PosixSio.h"
#include "tests/support/Loopback.h"
#include "tests/support/TestPort.h"

namespace tq70::test {
namespace {

class NetOpen : public ::testing::Test {
 protected:
  int OpenUrl(const std::string& url) {
    EXPECT_TRUE(sio.Map().SetOverride(kPort, url)) << url;
    return sio.sio_open(kPort) == 0 ? 0 : sio.LastOpenError(kPort);
  }
  PosixSio sio;
};

TEST_F(NetOpen, FailuresSayWhy) {
  const std::uint16_t nobody = FreeLoopbackPort();
  EXPECT_EQ(OpenUrl("tcp://127.0.0.1:" + std::to_string(nobody)), ECONNREFUSED);
  EXPECT_EQ(OpenUrl("rfc2217://127.0.0.1:" + std::to_string(nobody)), ECONNREFUSED);
  // A name the resolver cannot find; a resolver that cannot be reached runs into the
  // bound instead. Either way the open ends and says why.
  const int unknown = OpenUrl("tcp://no-such-host.invalid:4001");
  EXPECT_TRUE(unknown == EADDRNOTAVAIL || unknown == ETIMEDOUT) << unknown;
  EXPECT_FALSE(sio.sio_getbaud(kPort) > 0);  // nothing was opened
}

// A server whose accept queue is full drops the connection request: no answer at all,
// as from an address where nothing answers. The open gives up within its own bound; left
// to the kernel it would take about two minutes, beyond this suite's time limit.
TEST_F(NetOpen, AnAddressThatNeverAnswersEndsInATimeOut) {
  Listener full(0);
  ASSERT_TRUE(full.Ok());
  ASSERT_TRUE(full.FillQueue());
  EXPECT_EQ(OpenUrl("tcp://127.0.0.1:" + std::to_string(full.Port())), ETIMEDOUT);
  EXPECT_EQ(OpenUrl("rfc2217://127.0.0.1:" + std::to_string(full.Port())), ETIMEDOUT);
}

TEST_F(NetOpen, AConnectionAcceptedButNeverServedIsSilence) {
  Listener silent;
  ASSERT_TRUE(silent.Ok());
  const std::string port = std::to_string(silent.Port());
  ASSERT_EQ(OpenUrl("tcp://localhost:" + port), 0);  // a name, looked up
  EXPECT_EQ(sio.sio_ioctl(kPort, 12, 3), 0);          // the server's settings rule
  EXPECT_EQ(sio.sio_DTR(kPort, 1), 0);
  EXPECT_EQ(sio.sio_getbaud(kPort), 9600);
  std::uint8_t buf[16];
  EXPECT_EQ(sio.sio_read(kPort, buf, sizeof buf), 0);
  EXPECT_EQ(sio.sio_write(kPort, buf, 4), 4);
  EXPECT_EQ(sio.sio_close(kPort), 0);
  // RFC 2217 needs the server to agree to port control: one that never negotiates
  // cannot carry line settings, and the open says so.
  EXPECT_EQ(OpenUrl("rfc2217://127.0.0.1:" + port), ETIMEDOUT);
}

TEST_F(NetOpen, ALostConnectionActsLikeAnUnpluggedAdapter) {
  Listener server;
  ASSERT_TRUE(server.Ok());
  ASSERT_EQ(OpenUrl("tcp://127.0.0.1:" + std::to_string(server.Port())), 0);
  ASSERT_EQ(sio.sio_ioctl(kPort, 12, 3), 0);
  const int peer = server.Accept();
  ASSERT_GE(peer, 0);
  const std::uint8_t last[] = {0x01, 0x02, 0x03};
  ASSERT_EQ(::send(peer, last, sizeof last, 0), 3);
  ::close(peer);

  // What came before the loss is still handed out; then the port stops delivering.
  std::uint8_t buf[16];
  int got = 0, r = 0;
  for (int i = 0; i < 5000 && (r = sio.sio_read(kPort, buf + got, 8)) >= 0; ++i) {
    got += r;
    if (r == 0) ::usleep(1000);
  }
  EXPECT_EQ(got, 3);
  EXPECT_LT(r, 0);
  EXPECT_EQ(sio.PortError(kPort), ECONNRESET);
  EXPECT_LT(sio.sio_getbaud(kPort), 0);
  EXPECT_LT(sio.sio_write(kPort, last, 3), 0);
  EXPECT_NE(sio.sio_ioctl(kPort, 12, 3), 0);
  EXPECT_EQ(sio.sio_close(kPort), 0);

  // Closed, it opens again as soon as the server is back.
  ASSERT_EQ(sio.sio_open(kPort), 0);
  EXPECT_EQ(sio.PortError(kPort), 0);
}

}  // namespace
}  // namespace tq70::test
