// The device watcher: its decoding of inotify records alone, and the kernel's events for
// a pseudo-terminal link that appears and disappears, with the port list following it.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "serial/DeviceWatcher.h"
#include "serial/PosixSio.h"
#include "serial/cComm.h"
#include "tests/serial/Pty.h"
#include "tests/support/FakeClock.h"

namespace tq70::test {
namespace {

namespace fs = std::filesystem;
using Kind = DeviceChange::Kind;

void AppendEvent(std::vector<std::uint8_t>& buf, int wd, std::uint32_t mask, const std::string& name) {
  const std::uint32_t len = name.empty() ? 0 : static_cast<std::uint32_t>((name.size() + 16) / 16 * 16);
  inotify_event ev{};
  ev.wd = wd;
  ev.mask = mask;
  ev.len = len;
  const auto* head = reinterpret_cast<const std::uint8_t*>(&ev);
  buf.insert(buf.end(), head, head + sizeof ev);
  std::vector<std::uint8_t> padded(len, 0);
  std::memcpy(padded.data(), name.data(), std::min<std::size_t>(name.size(), len));
  buf.insert(buf.end(), padded.begin(), padded.end());
}

TEST(DeviceWatcherDecoding, TtyNodesAndNamedLinksAreReportedOthersIgnored) {
  const std::map<int, WatchedFolder> folders = {
      {1, WatchedFolder{"/dev", true, false, {}}},
      {2, WatchedFolder{"/dev/serial/by-id", false, true, {}}},
      {3, WatchedFolder{"/tmp/site", false, false, {"ttyTQ70"}}},
  };
  struct Case {
    int wd;
    std::uint32_t mask;
    std::string name;
    std::vector<DeviceChange> expected;
  };
  const Case cases[] = {
      {1, IN_CREATE, "ttyUSB0", {{Kind::Appeared, "/dev/ttyUSB0"}}},
      {1, IN_DELETE, "ttyACM3", {{Kind::Vanished, "/dev/ttyACM3"}}},
      {1, IN_ATTRIB, "ttyUSB0", {{Kind::Changed, "/dev/ttyUSB0"}}},
      {1, IN_CREATE, "rfcomm0", {{Kind::Appeared, "/dev/rfcomm0"}}},
      {1, IN_CREATE, "sda1", {}},
      {1, IN_CREATE | IN_ISDIR, "serial", {}},
      {2, IN_CREATE, "usb-FTDI_FT232R-if00-port0", {{Kind::Appeared, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"}}},
      {3, IN_MOVED_TO, "ttyTQ70", {{Kind::Appeared, "/tmp/site/ttyTQ70"}}},
      {3, IN_MOVED_FROM, "ttyTQ70", {{Kind::Vanished, "/tmp/site/ttyTQ70"}}},
      {3, IN_CREATE, "notes.txt", {}},
      {3, IN_DELETE_SELF, "", {{Kind::Rescan, "/tmp/site"}}},
      {-1, IN_Q_OVERFLOW, "", {{Kind::Rescan, ""}}},
      {9, IN_CREATE, "ttyUSB1", {}},  // a watch we do not know
  };
  std::vector<std::uint8_t> all;
  std::vector<DeviceChange> allExpected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> buf;
    AppendEvent(buf, c.wd, c.mask, c.name);
    EXPECT_EQ(DecodeInotifyEvents(buf.data(), buf.size(), folders), c.expected);
    all.insert(all.end(), buf.begin(), buf.end());
    allExpected.insert(allExpected.end(), c.expected.begin(), c.expected.end());
  }
  // One read usually holds many records; a record cut short at the end is dropped, not
  // read with half its name.
  EXPECT_EQ(DecodeInotifyEvents(all.data(), all.size(), folders), allExpected);
  AppendEvent(all, 1, IN_CREATE, "ttyUSB15");
  EXPECT_EQ(DecodeInotifyEvents(all.data(), all.size() - 10, folders), allExpected);
}

TEST(DeviceWatcherLive, ALinkThatAppearsAndDisappearsIsReportedAndRelisted) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  const std::string link = (fs::path(pty.LinkPath()).parent_path() / "ttySITE").string();
  PosixSio sio;
  ASSERT_TRUE(sio.Map().SetOverride(70, link));
  DeviceWatcher watcher(sio.Map());
  ASSERT_TRUE(watcher.Ok());
  std::vector<DeviceChange> seen;
  ScopedConnection conn = watcher.Changed.Connect([&](const DeviceChange& c) { seen.push_back(c); });
  FakeClock clock;
  cComm comm(sio, clock);
  auto listed = [&] {
    std::vector<std::int32_t> list;
    const std::int32_t n = comm.GetComPortList(list);
    return std::find(list.begin(), list.begin() + n, 70) != list.begin() + n;
  };
  auto pollUntilSeen = [&](std::size_t count) {
    for (int i = 0; i < 2000 && seen.size() < count; ++i) {
      watcher.Poll();
      if (seen.size() < count) ::usleep(1000);
    }
  };

  watcher.Poll();
  EXPECT_TRUE(seen.empty());  // nothing has happened yet, and Poll did not wait
  EXPECT_FALSE(listed());

  ASSERT_EQ(::symlink(pty.SlavePath().c_str(), link.c_str()), 0);
  pollUntilSeen(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (DeviceChange{Kind::Appeared, link}));
  EXPECT_TRUE(listed());

  // Another file in the folder is none of the watcher's business.
  ASSERT_EQ(::symlink("/dev/null", (link + ".bak").c_str()), 0);
  ::unlink((link + ".bak").c_str());
  ASSERT_EQ(::unlink(link.c_str()), 0);
  pollUntilSeen(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (DeviceChange{Kind::Vanished, link}));
  EXPECT_FALSE(listed());
}

}  // namespace
}  // namespace tq70::test
