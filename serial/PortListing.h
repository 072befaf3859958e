#pragma once
// The one listing of COM ports, for the window's port list and for `tq70ctl ports`: each
// port is looked at with sio_probe, which never disturbs a port or whoever uses it (no
// settings, no flush, no exclusive mark; a network port is not connected to).
#include <vector>

#include "serial/SioLibrary.h"

namespace tq70 {

struct ListedPort {
  int port = 0;
  int error = 0;  // 0: it can be opened; else why not, an errno value (serial/OpenErrors.h)
};

// COM1..COM100 in order: every port that can be opened, and every one that cannot for a
// reason worth telling (WorthExplaining). `held` is a port this program holds open: listed
// as openable without a look (another program's busy port looks the same from outside).
std::vector<ListedPort> ListPorts(ISioLibrary& sio, int held = 0);

// A port that cannot be opened is worth telling about when the user named it, or when
// its device is there: a default device that simply does not exist is not.
bool WorthExplaining(const ISioLibrary& sio, int port, int error);

}  // namespace tq70
