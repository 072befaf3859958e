/*
 * Turns a station list into numbers, times a scan, probes stations, and polls temperatures, all
 * through one ModuleClient whose station is switched with SetStation before each module's
 * requests. A ModuleError of kind PortFailed always propagates; NoReply and the other kinds become
 * an absent module or a failure noted in that module's entry.
 */
#include "module/Bus.h"

#include <algorithm>
#include <charconv>

#include "protocol/Codings.h"
#include "protocol/ReplyFrame.h"

namespace tq70::module {
namespace {

using Module1::Req;

// A read of one register and its answer.
constexpr std::size_t kStationRequestBytes = 8;
constexpr std::size_t kStationReplyBytes = 7;

// The whole text must parse as an int; "", "3x" and "1-" are rejected, and range checks are left
// to the caller.
std::optional<int> Number(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Splits at commas, and each piece is a number or "a-b". Because the loop runs while start <=
// size, an empty text or a trailing comma yields an empty piece, which fails. Example: "1-3,7"
// gives 1, 2, 3, 7; "5-2" is refused; "1-3,2" reports station 2 named twice.
std::optional<std::vector<std::uint8_t>> ParseStationList(std::string_view text, std::string& error) {
  std::vector<std::uint8_t> list;
  std::size_t start = 0;
  do {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view piece = text.substr(start, comma - start);
    const std::size_t dash = piece.find('-');
    const auto first = Number(piece.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : Number(piece.substr(dash + 1));
    if (!first || !last || !Module1::IsModuleStation(*first) || !Module1::IsModuleStation(*last) || *first > *last) {
      error = "give stations from 1 to 247 like 1,2,5 or 1-12";
      return std::nullopt;
    }
    for (int s = *first; s <= *last; ++s) {
      // A linear search is enough for at most 247 stations.
      if (std::find(list.begin(), list.end(), s) != list.end()) {
        error = "station " + std::to_string(s) + " is named twice";
        return std::nullopt;
      }
      list.push_back(static_cast<std::uint8_t>(s));
    }
    start = comma + 1;
  } while (start <= text.size());
  return list;
}

Timing ScanTiming(const SerialLine& line) {
  const int begin = line.WireMs(kStationRequestBytes) + kModuleTurnaroundMs;
  // beginMs is the request's wire time plus the turnaround, and the first field adds the reply's
  // wire time: with 1 ms for each, beginMs is 51 and the first field is 52.
  return Timing{begin + line.WireMs(kStationReplyBytes), 0, begin};
}

int SilentStationMs(const SerialLine& line) { return ScanTiming(line).beginMs; }

std::string ShortTypes(const std::array<std::uint16_t, kChannels>& types) {
  std::string letters;
  // One character per channel in array order.
  for (const std::uint16_t code : types) letters += Module1::SensorTypeLetter(code).value_or('?');
  return letters;
}

std::optional<FoundModule> ProbeStation(ModuleClient& client, std::uint8_t station) {
  client.SetStation(station);
  try {
    client.Transact(client.Frame(Req::StationRead), {Subject::Act::Read, Req::StationRead, 0},
                    ScanTiming(client.link().Line()));
  } catch (const ModuleError& e) {
    if (e.kind() == ModuleError::Kind::PortFailed) throw;
    if (e.kind() == ModuleError::Kind::NoReply) return std::nullopt;
  }
  FoundModule found{station, std::nullopt, std::nullopt};
  // Each read on its own: a module that refuses one still shows the other.
  try {
    found.id = client.ReadWords(Req::IdRead).front();
  } catch (const ModuleError& e) {
    if (e.kind() == ModuleError::Kind::PortFailed) throw;
  }
  try {
    const auto words = client.ReadWords(Req::AllTypesRead);
    // Types are kept only when exactly one word per channel came back.
    if (words.size() == kChannels) {
      std::array<std::uint16_t, kChannels> types{};
      std::copy(words.begin(), words.end(), types.begin());
      found.types = types;
    }
  } catch (const ModuleError& e) {
    if (e.kind() == ModuleError::Kind::PortFailed) throw;
  }
  return found;
}

std::vector<FoundModule> ScanStations(ModuleClient& client, const std::vector<std::uint8_t>& stations,
                                      const std::function<bool()>& stop,
                                      const std::function<void(std::uint8_t station)>& asked) {
  std::vector<FoundModule> found;
  for (const std::uint8_t station : stations) {
    // stop is checked before each probe, while asked is called after each one, answered or not; a
    // PortFailed leaves the loop by the exception.
    if (stop && stop()) break;
    if (auto module = ProbeStation(client, station)) found.push_back(*module);
    if (asked) asked(station);
  }
  return found;
}

std::vector<ModuleTemps> PollTemps(ModuleClient& client, const std::vector<std::uint8_t>& stations) {
  std::vector<ModuleTemps> poll;
  poll.reserve(stations.size());
  for (const std::uint8_t station : stations) {
    // Every station gets an entry in the order given, even one that failed.
    ModuleTemps entry{station, std::nullopt, std::nullopt};
    client.SetStation(station);
    try {
      entry.temps = client.ReadTemps();
    } catch (const ModuleError& e) {
      if (e.kind() == ModuleError::Kind::PortFailed) throw;
      entry.failure = e;
    }
    poll.push_back(std::move(entry));
  }
  return poll;
}

}  // namespace tq70::module
