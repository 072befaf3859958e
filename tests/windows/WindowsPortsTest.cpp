// The serial library on Windows: COM numbers are the system's own, a failed open reads as
// on Linux, network ports go over Winsock.
#include <gtest/gtest.h>

#include <cerrno>

#include "serial/OpenErrors.h"
#include "serial/SioPorts.h"

namespace tq70::test {
namespace {

TEST(WindowsPorts, ComNumbersAreTheSystemsOwn) {
  const PortMap map;
  EXPECT_EQ(map.PathFor(1), "\\\\.\\COM1");
  EXPECT_EQ(map.PathFor(5), "\\\\.\\COM5");
  EXPECT_EQ(map.PathFor(256), "\\\\.\\COM256");
  EXPECT_EQ(map.PathFor(257), "");
  EXPECT_EQ(PortMap::ParsePortKey("COM256"), 256);
}

// Each failure in the words a technician reads on Linux.
TEST(WindowsPorts, FailuresReadAsOnLinux) {
  SioPorts sio;
  ASSERT_NE(sio.sio_open(250), 0) << "no COM250 in the test's Wine prefix";
  EXPECT_EQ(sio.LastOpenError(250), ENOENT);
  EXPECT_EQ(ExplainOpenError(sio.LastOpenError(250), Language::English), "no such device");

  ASSERT_TRUE(sio.Map().SetOverride(7, "tcp://127.0.0.1:1"));  // nothing listens on port 1
  EXPECT_EQ(sio.KindOf(7), PortKind::RawTcp);
  ASSERT_NE(sio.sio_open(7), 0);
  EXPECT_EQ(sio.LastOpenError(7), ECONNREFUSED);
}

}  // namespace
}  // namespace tq70::test
