#pragma once
// Several modules on one line (an RS-485 bus), each at its own station: which stations a
// command addresses, a scan of who is there, and a poll of every listed module's
// temperatures in turn. Everything goes through one ModuleClient, one request on the
// line at a time, each request out as soon as the answer before it is complete and the
// frame gap has passed (Link): the line sets the pace, no timer does.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/Module.h"
#include "module/TemperatureCsv.h"

namespace tq70::module {

// The longest a module takes to begin its answer once the request has left the wire.
// The module waits for the 3.5-character silence that ends the request (the simulator,
// like a device behind a USB adapter, for at least 20 ms), then answers at once; a USB
// adapter's latency timer may hold the first byte up to 16 ms more; the rest is room for
// a busy PC. A scan gives a silent station this long after its request, and no longer.
inline constexpr int kModuleTurnaroundMs = 50;

// "1,2,5", "1-12" or "1-3,7": stations 1-247 in the order given, each once. Nothing, with
// the reason in `error`, for anything else.
std::optional<std::vector<std::uint8_t>> ParseStationList(std::string_view text, std::string& error);

// The wait for one station in a scan (a read of its station register): an attempt with
// nothing received within the request's wire time and kModuleTurnaroundMs ends there,
// one that has begun may take its answer's wire time more. No retry.
Timing ScanTiming(const SerialLine& line);
// What a station that does not answer costs a scan at these settings, in milliseconds.
int SilentStationMs(const SerialLine& line);

// A module a scan found.
struct FoundModule {
  std::uint8_t station = 0;
  std::optional<std::uint16_t> id;                              // nothing when its read failed
  std::optional<std::array<std::uint16_t, kChannels>> types;    // type codes, likewise
};

// The eight types as letters, "KKKKJJJJ"; '?' for a code outside the list.
std::string ShortTypes(const std::array<std::uint16_t, kChannels>& types);

// Asks `station` for its station register with ScanTiming; when it answers (or refuses:
// a module is there), reads its identifier and types with the client's own timing.
// Nothing when nobody answers; throws ModuleError only when the port fails.
std::optional<FoundModule> ProbeStation(ModuleClient& client, std::uint8_t station);

// Probes each station in turn, until `stop` says so; `asked` hears each station as it is
// done. The client is left at the last station asked.
std::vector<FoundModule> ScanStations(ModuleClient& client, const std::vector<std::uint8_t>& stations,
                                      const std::function<bool()>& stop = {},
                                      const std::function<void(std::uint8_t station)>& asked = {});

// One module's part of a bus poll: its temperatures, or why there are none.
struct ModuleTemps {
  std::uint8_t station = 0;
  std::optional<TemperatureRow> temps;
  std::optional<ModuleError> failure;  // NoReply, Refused
};

// Reads the temperatures of every listed module in turn with the client's timing. A
// module that does not answer (or refuses) is noted in its entry and the others go on;
// only a failing port throws. The client is left at the last station.
std::vector<ModuleTemps> PollTemps(ModuleClient& client, const std::vector<std::uint8_t>& stations);

}  // namespace tq70::module
