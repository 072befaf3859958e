/*
 * Probes each COM number once and keeps openable ports and failures worth telling.
 */
#include "serial/PortListing.h"

#include <cerrno>

#include "serial/LineCodes.h"

namespace tq70 {

std::vector<ListedPort> ListPorts(ISioLibrary& sio, int held) {
  std::vector<ListedPort> listed;
  for (int port = line::kFirstComPort; port <= line::kLastComPort; ++port) {
    const int error = port == held ? 0 : sio.sio_probe(port);
    if (error == 0 || WorthExplaining(sio, port, error)) listed.push_back({port, error});
  }
  return listed;
}

bool WorthExplaining(const ISioLibrary& sio, int port, int error) {
  // The absent-device codes (ENOENT, ENODEV, ENOTDIR) are dropped unless the user named the port;
  // EBUSY, for one, is always kept.
  const bool present = error != ENOENT && error != ENODEV && error != ENOTDIR;
  return error != 0 && (sio.Named(port) || present);
}

}  // namespace tq70
