// The device watcher's decoding of inotify records, without the kernel.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "serial/DeviceWatcher.h"

namespace tq70::test {
namespace {

namespace fs = std::filesystem;
using Kind = DeviceChange::Kind;

// Lays out a raw inotify record as the kernel does: the fixed header, then a zero-padded name
// field of len bytes. len is a multiple of 16 with room for a terminating zero, so "ttyUSB0" (7
// chars) gives (7+16)/16*16 = 16. An empty name gives len 0 and no name field.
void AppendEvent(std::vector<std::uint8_t>& buf, int wd, std::uint32_t mask, const std::string& name) {
  const std::uint32_t len = name.empty() ? 0 : static_cast<std::uint32_t>((name.size() + 16) / 16 * 16);
  inotify_event ev{};
  ev.wd = wd;
  ev.mask = mask;
  ev.len = len;
  const auto* head = reinterpret_cast<const std::uint8_t*>(&ev);
  buf.insert(buf.end(), head, head + sizeof ev);
  std::vector<std::uint8_t> padded(len, 0);
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), len), padded.begin());
  buf.insert(buf.end(), padded.begin(), padded.end());
}

TEST(DeviceWatcherDecoding, TtyNodesAndNamedLinksAreReportedOthersIgnored) {
  // The cases below show what each folder reports. Folder 1 reports tty and rfcomm nodes but not
  // sda1 or directories, folder 2 reports any entry, and folder 3 reports only the name it lists.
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
  // IN_CREATE and IN_MOVED_TO mean Appeared, IN_DELETE and IN_MOVED_FROM mean Vanished, and
  // IN_ATTRIB means Changed. A deleted watched folder asks for a Rescan of that folder, a queue
  // overflow asks for a Rescan with an empty path, and an unknown watch yields nothing.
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
  // "ttyUSB15" has len (8+16)/16*16 = 16, so cutting 10 bytes keeps the header but only 6 name
  // bytes, and no change may come from that record.
  EXPECT_EQ(DecodeInotifyEvents(all.data(), all.size() - 10, folders), allExpected);
}

}  // namespace
}  // namespace tq70::test
