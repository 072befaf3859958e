#include "serial/Transport.h"

namespace tq70 {

std::span<const TransportKind* const> Transports() {
  // Pointers, not copies: the rows are constants of other files, initialised in no
  // order known here.
  static const TransportKind* const kTable[] = {&kRawTcpTransport, &kRfc2217Transport, &kLocalTransport};
  return kTable;
}

const TransportKind& TransportFor(const std::string& path) {
  for (const TransportKind* kind : Transports()) {
    if (kind->claims(path)) return *kind;
  }
  return kLocalTransport;
}

}  // namespace tq70
