#pragma once
// Tells when serial devices appear and disappear, through inotify: /dev for tty*
// nodes (ttyUSB0, ttyACM0...), /dev/serial/by-id for the stable adapter names, and the
// folder of every device path a PortMap names for that one name (a pseudo-terminal link,
// for one). It never blocks and starts no thread: call Poll() from a timer, or when Fd()
// becomes readable (a QSocketNotifier), and listen on Changed.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Event.h"
#include "serial/PortMap.h"

namespace tq70 {

struct DeviceChange {
  enum class Kind {
    Appeared,   // created or moved in
    Vanished,   // deleted or moved away
    Changed,    // its owner or permissions changed (udev sets them after creating it)
    Rescan,     // events were lost, or a watched folder (re)appeared: list everything again
  };
  Kind kind = Kind::Rescan;
  std::string path;  // the device or link; the folder for Rescan (empty when events were lost)
  bool operator==(const DeviceChange&) const = default;
};

// A folder under watch and the names in it that matter.
struct WatchedFolder {
  std::string path;
  bool ttyNodes = false;         // names starting with "tty" or "rfcomm"
  bool everyName = false;        // any name
  std::set<std::string> names;   // these names besides
  bool Wants(const std::string& name) const;
};

// Decodes a buffer of inotify events read from the descriptor; folders by watch id.
// Pure, so that the decoding can be tested without the kernel.
std::vector<DeviceChange> DecodeInotifyEvents(const std::uint8_t* data, std::size_t len,
                                              const std::map<int, WatchedFolder>& folders);

class DeviceWatcher {
 public:
  explicit DeviceWatcher(const PortMap& map);
  ~DeviceWatcher();
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  // False when inotify is not available: then nothing is ever reported.
  bool Ok() const { return fd_ >= 0; }
  // Readable when Poll has news to read; -1 when !Ok().
  int Fd() const { return fd_; }
  // Reads what the kernel queued, without waiting, and raises Changed once per change.
  void Poll();

  Event<const DeviceChange&> Changed;

 private:
  void Add(WatchedFolder folder);
  // Folders that did not exist before (/dev/serial/by-id appears with the first
  // adapter) are watched as soon as they do.
  std::vector<DeviceChange> WatchNewFolders();

  int fd_ = -1;
  std::map<int, WatchedFolder> watched_;     // by watch id
  std::vector<WatchedFolder> missing_;
};

}  // namespace tq70
