// The device watcher on the kernel's events: a pseudo-terminal link that appears and
// disappears, with the port list following it.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "serial/DeviceWatcher.h"
#include "serial/PosixSio.h"
#include "serial/cComm.h"
#include "tests/support/Pty.h"
#include "tests/support/FakeClock.h"

namespace tq70::test {
namespace {

namespace fs = std::filesystem;
using Kind = DeviceChange::Kind;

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
