/*
 * Watches device folders with inotify and reports nodes appearing, vanishing or changing. The
 * constructor watches /dev, /dev/serial/by-id and each local override's folder, keeping folders it
 * cannot watch yet; each Poll drains the descriptor, decodes events, drops watches of folders that
 * went away, retries missing folders, then raises Changed for each change in order.
 */
#include "serial/DeviceWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "serial/NetAddress.h"

namespace tq70 {
namespace {

// IN_ONLYDIR makes a path that is not a folder fail to be watched; the SELF events report the
// folder itself going away.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Returned whole rather than assigned piecewise: GCC 12 under the sanitizers warns about
// an overlap that cannot happen when a literal is assigned to an out-parameter here.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string("."), path};
  // "/dev/ttyS0" splits into "/dev" and "ttyS0", "/ttyS0" into "/" and "ttyS0"; a bare name goes
  // with ".", and a trailing slash leaves the name empty.
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

bool WatchedFolder::Wants(const std::string& name) const {
  if (everyName || names.count(name) != 0) return true;
  // Names starting with tty or rfcomm, as ttyUSB0 or rfcomm0, pass here.
  return ttyNodes && (name.rfind("tty", 0) == 0 || name.rfind("rfcomm", 0) == 0);
}

std::vector<DeviceChange> DecodeInotifyEvents(const std::uint8_t* data, std::size_t len,
                                              const std::map<int, WatchedFolder>& folders) {
  std::vector<DeviceChange> out;
  std::size_t pos = 0;
  while (pos + sizeof(inotify_event) <= len) {
    inotify_event ev{};
    std::memcpy(&ev, data + pos, sizeof ev);
    if (ev.len > len - pos - sizeof ev) break;  // a record cut short: never from the kernel
    const char* rawName = reinterpret_cast<const char*>(data + pos + sizeof ev);
    // The kernel pads the name with NULs up to ev.len; strnlen cuts them off.
    const std::string name(rawName, strnlen(rawName, ev.len));
    pos += sizeof ev + ev.len;

    if ((ev.mask & IN_Q_OVERFLOW) != 0) {
      // A queue overflow lost events from every folder: the empty path asks for a full rescan.
      out.push_back({DeviceChange::Kind::Rescan, ""});
      continue;
    }
    const auto folder = folders.find(ev.wd);
    if (folder == folders.end()) continue;
    if ((ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
      out.push_back({DeviceChange::Kind::Rescan, folder->second.path});
      continue;
    }
    if (name.empty() || !folder->second.Wants(name)) continue;
    DeviceChange::Kind kind;
    if ((ev.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
      kind = DeviceChange::Kind::Appeared;
    } else if ((ev.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
      kind = DeviceChange::Kind::Vanished;
    } else if ((ev.mask & IN_ATTRIB) != 0) {
      kind = DeviceChange::Kind::Changed;
    } else {
      continue;
    }
    out.push_back({kind, Join(folder->second.path, name)});
  }
  return out;
}

DeviceWatcher::DeviceWatcher(const PortMap& map) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  // Keyed by folder, so overrides sharing a folder, /dev among them, share one watch with their
  // names merged.
  std::map<std::string, WatchedFolder> wanted;
  wanted["/dev"] = WatchedFolder{"/dev", true, false, {}};
  wanted["/dev/serial/by-id"] = WatchedFolder{"/dev/serial/by-id", false, true, {}};
  for (const auto& [port, path] : map.Overrides()) {
    if (HasNetScheme(path)) continue;  // nothing on this machine to watch
    const auto [folder, name] = SplitPath(path);
    if (name.empty()) continue;
    auto& f = wanted[folder];
    f.path = folder;
    f.names.insert(name);
  }
  for (auto& [path, folder] : wanted) Add(std::move(folder));
}

DeviceWatcher::~DeviceWatcher() {
  if (fd_ >= 0) ::close(fd_);
}

void DeviceWatcher::Add(WatchedFolder folder) {
  const int wd = ::inotify_add_watch(fd_, folder.path.c_str(), kMask);
  if (wd < 0) {
    // A folder that cannot be watched yet waits in missing_ for the next retry.
    missing_.push_back(std::move(folder));
    return;
  }
  watched_[wd] = std::move(folder);
}

std::vector<DeviceChange> DeviceWatcher::WatchNewFolders() {
  std::vector<DeviceChange> found;
  // Taken out first, so that Add can put any folder that still fails back into an empty missing_.
  auto waiting = std::move(missing_);
  missing_.clear();
  for (auto& folder : waiting) {
    const std::string path = folder.path;
    const std::size_t before = watched_.size();
    Add(std::move(folder));
    // A watch gained means the folder now exists: the Rescan lets listeners list what it already
    // holds.
    if (watched_.size() > before) found.push_back({DeviceChange::Kind::Rescan, path});
  }
  return found;
}

void DeviceWatcher::Poll() {
  if (fd_ < 0) return;
  std::vector<DeviceChange> changes;
  alignas(inotify_event) std::uint8_t buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // With IN_NONBLOCK the read fails with EAGAIN once the queue is empty, ending the loop.
    if (n <= 0) break;
    auto decoded = DecodeInotifyEvents(buf, static_cast<std::size_t>(n), watched_);
    changes.insert(changes.end(), decoded.begin(), decoded.end());
  }
  // A folder that went away loses its watch: look for it again from now on.
  for (const auto& change : changes) {
    if (change.kind != DeviceChange::Kind::Rescan || change.path.empty()) continue;
    for (auto it = watched_.begin(); it != watched_.end(); ++it) {
      if (it->second.path != change.path) continue;
      ::inotify_rm_watch(fd_, it->first);
      // The folder goes back to missing_ so it is watched again once recreated.
      missing_.push_back(std::move(it->second));
      watched_.erase(it);
      break;
    }
  }
  if (!missing_.empty()) {
    auto found = WatchNewFolders();
    changes.insert(changes.end(), found.begin(), found.end());
  }
  // Listeners hear of changes only after the watches have been updated.
  for (const auto& change : changes) Changed.Raise(change);
}

}  // namespace tq70
