// Network ports named in [Ports]: which texts are addresses, and what the map keeps.
#include <gtest/gtest.h>

#include "serial/NetAddress.h"
#include "serial/PortMap.h"
#include "serial/PosixSio.h"

namespace tq70::test {
namespace {

TEST(NetAddress, TextsAreReadOrRefused) {
  struct Case {
    const char* text;
    bool ok;
    NetMode mode;
    const char* host;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"tcp://192.168.1.20:4001", true, NetMode::RawTcp, "192.168.1.20", 4001},
      {"rfc2217://plant-gw.example.com:2217", true, NetMode::Rfc2217, "plant-gw.example.com", 2217},
      {"TCP://localhost:1", true, NetMode::RawTcp, "localhost", 1},
      {"rfc2217://[fe80::1%eth0]:65535", true, NetMode::Rfc2217, "fe80::1%eth0", 65535},
      {"tcp://host", false, {}, "", 0},            // no port
      {"tcp://host:", false, {}, "", 0},
      {"tcp://:4001", false, {}, "", 0},           // no host
      {"tcp://host:0", false, {}, "", 0},
      {"tcp://host:65536", false, {}, "", 0},
      {"tcp://host:40x1", false, {}, "", 0},
      {"tcp://host:4001/", false, {}, "", 0},
      {"tcp://::1:4001", false, {}, "", 0},        // IPv6 needs brackets
      {"tcp://[::1:4001", false, {}, "", 0},
      {"tcp://my host:4001", false, {}, "", 0},
      {"telnet://host:23", false, {}, "", 0},      // not a scheme we know: a device path
      {"/dev/ttyUSB0", false, {}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = ParseNetAddress(c.text);
    ASSERT_EQ(address.has_value(), c.ok);
    if (!address) continue;
    EXPECT_EQ(address->mode, c.mode);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
  }
}

// SetOverride also accepts a settings key with a network address, but only when ParseNetAddress
// reads that address.
TEST(NetAddress, TheMapRefusesMalformedNetworkPortsAndTellsTheKinds) {
  PortMap map;
  EXPECT_TRUE(map.SetOverride("COM70", "tcp://127.0.0.1:4001"));
  EXPECT_TRUE(map.SetOverride("COM71", "rfc2217://127.0.0.1:4002"));
  EXPECT_FALSE(map.SetOverride("COM72", "rfc2217://127.0.0.1"));
  EXPECT_FALSE(map.SetOverride("COM70", "tcp://127.0.0.1:99999"));
  EXPECT_EQ(map.PathFor(70), "tcp://127.0.0.1:4001");  // the refused entry changed nothing
  EXPECT_EQ(map.PathFor(72), "");

  // The kind of each port comes from its mapped path. COM1 has no override and COM72 had its
  // override refused, so both count as devices.
  PosixSio sio(map);
  EXPECT_EQ(sio.KindOf(70), PortKind::RawTcp);
  EXPECT_EQ(sio.KindOf(71), PortKind::Rfc2217);
  EXPECT_EQ(sio.KindOf(1), PortKind::Device);
  EXPECT_EQ(sio.KindOf(72), PortKind::Device);
  // Listed without connecting: nothing listens on these ports.
  EXPECT_EQ(sio.sio_probe(70), 0);
  EXPECT_EQ(sio.sio_probe(71), 0);
}

}  // namespace
}  // namespace tq70::test
