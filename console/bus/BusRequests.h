#pragma once
// The bus window's reads through the engine: one register map row to one station,
// decoded into none of the main window's fields and taken by its length, so a silent
// station costs the wire time and the module's turnaround, not the buttons' window.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "console/RequestEngine.h"
#include "protocol/RegisterMap.h"

namespace tq70::bus {

using ReadDone = std::function<void(RequestOutcome, std::span<const std::uint8_t> reply)>;

// Sends it; `quiet` keeps the frames out of the monitor.
void SendRead(RequestEngine& engine, int station, Module1::Req kind, bool quiet, ReadDone done);
// The 16-bit words of a read reply (after station, function and byte count).
std::vector<std::uint16_t> WordsOf(std::span<const std::uint8_t> reply);

}  // namespace tq70::bus
