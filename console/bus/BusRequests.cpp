#include "console/bus/BusRequests.h"

#include "console/RequestCodes.h"

namespace tq70::bus {

void SendRead(RequestEngine& engine, int station, Module1::Req kind, bool quiet, ReadDone done) {
  SendOptions options;
  options.quiet = quiet;
  options.byLength = true;
  options.done = std::move(done);
  // Under the code of writes: the reply is logged and fills no field of the main window.
  engine.Send(code::kWrite, Module1::RequestOf(static_cast<std::uint8_t>(station), kind), std::move(options));
}

std::vector<std::uint16_t> WordsOf(std::span<const std::uint8_t> reply) {
  std::vector<std::uint16_t> words;
  if (reply.size() < 5) return words;
  const std::size_t count = reply[2] / 2;
  for (std::size_t i = 0; i < count && 4 + 2 * i < reply.size(); ++i)
    words.push_back(static_cast<std::uint16_t>(reply[3 + 2 * i] << 8 | reply[4 + 2 * i]));
  return words;
}

}  // namespace tq70::bus
