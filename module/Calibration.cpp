/*
 * Runs an offset calibration: Calibrate reads the configuration, takes a pass of readings, and
 * ProposeOffsets turns them into per-channel states and needed offsets. WriteWhole writes the
 * proposals through WriteProposals with the link's stop check suspended, and a second pass of
 * readings feeds CheckResiduals. The module's values are tenths of a degree and the statistics are
 * in degrees. ProposeOffsets takes the offsets in effect during the readings, while WriteProposals
 * reads them again just before writing.
 */
#include "module/Calibration.h"

#include <algorithm>
#include <cmath>

#include "core/Rounding.h"
#include "protocol/Codings.h"

namespace tq70::module {
namespace {

// Divides tenths into degrees.
constexpr double kTenth = 10.0;

// Readings of every channel, `samples` of them with `intervalMs` between; false when the
// wait said stop.
bool TakeReadings(ModuleClient& client, const CalibrationSettings& settings, int pass, const CalibrationWait& wait,
                  const CalibrationProgress& progress, std::vector<TemperatureRow>& readings) {
  // Clearing the readings makes the second pass replace the first. n samples need n - 1 waits: 10
  // samples at 1000 ms wait about 9 s. A ModuleError is not caught here.
  readings.clear();
  for (int i = 0; i < settings.samples; ++i) {
    if (i > 0 && !wait(settings.intervalMs)) return false;
    readings.push_back(client.ReadTemps());
    if (progress) progress(pass, i + 1, settings.samples);
  }
  return true;
}

// The readings of one pass; false when the wait or the link's stop check said stop.
bool TakeReadingsUnlessStopped(ModuleClient& client, const CalibrationSettings& settings, int pass,
                               const CalibrationWait& wait, const CalibrationProgress& progress,
                               std::vector<TemperatureRow>& readings) {
  try {
    return TakeReadings(client, settings, pass, wait, progress, readings);
  } catch (const Link::Stopped&) {
    return false;
  }
}

// The write and its read-back are carried to their end whatever is asked meanwhile: a
// write cut off might or might not have been made.
std::optional<ApplyReport> WriteWhole(ModuleClient& client, std::array<ChannelCalibration, kChannels>& channels) {
  // Restores the saved stop check on every exit, even when WriteProposals throws, while the empty
  // one set below keeps the write from being cut off.
  struct Suspended {
    Link& link;
    Link::StopCheck stop;
    ~Suspended() { link.SetStopCheck(std::move(stop)); }
  } suspended{client.link(), client.link().GetStopCheck()};
  client.link().SetStopCheck({});
  return WriteProposals(client, channels);
}

// After a failed write: what the module holds now, into each channel's offsetAfter; false
// when it does not answer.
bool ReadBackOffsets(ModuleClient& client, std::array<ChannelCalibration, kChannels>& channels) {
  try {
    const std::vector<std::uint16_t> held = client.ReadWords(Module1::Req::AllOffsetsRead);
    // The cast reads each word as two's complement: 65531 becomes -5 tenths.
    for (auto& c : channels) c.offsetAfter = static_cast<std::int16_t>(held.at(static_cast<std::size_t>(c.channel - 1)));
    return true;
  } catch (const ModuleError&) {
    return false;
  } catch (const Link::Stopped&) {
    return false;
  }
}

}  // namespace

std::optional<ChannelStatistics> StatisticsOf(const std::vector<TemperatureRow>& readings, int channel) {
  if (readings.empty()) return std::nullopt;
  const auto i = static_cast<std::size_t>(channel - 1);
  double sum = 0;
  // Example: readings 251, 253 and 252 give a mean of 25.2 and a spread of 0.2 degrees; any fault
  // marker gives none.
  int low = readings.front()[i], high = low;
  for (const TemperatureRow& row : readings) {
    if (row[i] == Module1::FaultValue) return std::nullopt;
    sum += row[i];
    low = std::min<int>(low, row[i]);
    high = std::max<int>(high, row[i]);
  }
  return ChannelStatistics{sum / static_cast<double>(readings.size()) / kTenth, (high - low) / kTenth};
}

std::array<ChannelCalibration, kChannels> ProposeOffsets(const CalibrationSettings& settings,
                                                         const std::array<std::int16_t, kChannels>& offsets,
                                                         const std::vector<TemperatureRow>& readings) {
  std::array<ChannelCalibration, kChannels> channels;
  for (int ch = 1; ch <= kChannels; ++ch) {
    const auto i = static_cast<std::size_t>(ch - 1);
    ChannelCalibration& c = channels[i];
    c.channel = ch;
    c.reference = settings.reference[i];
    // offsetAfter starts at the present offset and is changed only by a write.
    c.offsetBefore = c.offsetAfter = offsets[i];
    const auto statistics = StatisticsOf(readings, ch);
    if (statistics) {
      c.mean = statistics->mean;
      c.spread = statistics->spread;
    }
    if (!c.reference) continue;  // NotChosen
    if (!statistics) {
      c.state = CalibrationState::Fault;
      continue;
    }
    // Example: offset 3, reference 25.25 and mean 25.00 give 2.5 tenths, which RoundHalfEven makes
    // 2, so needed is 5.
    c.needed = offsets[i] + static_cast<int>(RoundHalfEven((*c.reference - statistics->mean) * kTenth));
    // The 1e-9 lets a spread equal to the limit pass despite floating-point error; an unsettled
    // channel is reported as such even when its offset would also be out of range.
    if (statistics->spread > settings.maxSpread + 1e-9) {
      c.state = CalibrationState::Unsettled;
    } else if (*c.needed < Module1::kOffsetMinTenths || *c.needed > Module1::kOffsetMaxTenths) {
      c.state = CalibrationState::OutOfRange;
    } else {
      c.state = *c.needed == offsets[i] ? CalibrationState::Unchanged : CalibrationState::Written;
    }
  }
  return channels;
}

std::array<std::int16_t, kChannels> ProposedOffsets(const std::array<ChannelCalibration, kChannels>& channels,
                                                    const std::array<std::int16_t, kChannels>& present) {
  // Only Written channels replace their value; the others keep the one passed in.
  std::array<std::int16_t, kChannels> offsets = present;
  for (std::size_t i = 0; i < offsets.size(); ++i)
    if (channels[i].state == CalibrationState::Written) offsets[i] = static_cast<std::int16_t>(*channels[i].needed);
  return offsets;
}

std::array<std::int16_t, kChannels> ProposedOffsets(const std::array<ChannelCalibration, kChannels>& channels) {
  std::array<std::int16_t, kChannels> before{};
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = channels[i].offsetBefore;
  // Uses the offsets in effect when the readings were taken.
  return ProposedOffsets(channels, before);
}

std::optional<ApplyReport> WriteProposals(ModuleClient& client, std::array<ChannelCalibration, kChannels>& channels,
                                          ModuleConfig* target) {
  // The offsets as they are now: one set meanwhile on a channel not written stays.
  const ModuleConfig current = client.ReadConfig();
  Profile offsetsOnly;
  offsetsOnly.offsets = ProposedOffsets(channels, current.offsets);
  const ModuleConfig aim = TargetOf(current, offsetsOnly);
  if (target != nullptr) *target = aim;
  for (auto& c : channels) c.offsetAfter = current.offsets[static_cast<std::size_t>(c.channel - 1)];
  // When nothing changes, each offsetAfter holds the freshly read value and no report is made.
  if (aim == current) return std::nullopt;
  std::optional<ApplyReport> report = Apply(client, PlanApply(current, offsetsOnly));
  // On failure, offsetAfter keeps the values read before the write.
  if (report->Succeeded())
    for (auto& c : channels) c.offsetAfter = aim.offsets[static_cast<std::size_t>(c.channel - 1)];
  return report;
}

bool CheckResiduals(const CalibrationSettings& settings, const std::vector<TemperatureRow>& after,
                    std::array<ChannelCalibration, kChannels>& channels) {
  bool verified = true;
  for (auto& c : channels) {
    if (!c.reference) continue;
    const auto statistics = StatisticsOf(after, c.channel);
    const bool calibrated = c.state == CalibrationState::Written || c.state == CalibrationState::Unchanged;
    // Reset first, so a residual from an earlier call does not remain.
    c.residual.reset();
    if (statistics && calibrated) c.residual = statistics->mean - *c.reference;
    // A chosen channel that is Fault, Unsettled or OutOfRange has no residual, so it makes the
    // result false. Example: reference 100, mean after 100.05 and tolerance 0.1 pass.
    verified = verified && c.residual && std::fabs(*c.residual) <= settings.tolerance + 1e-9;
  }
  return verified;
}

CalibrationRun Calibrate(ModuleClient& client, const CalibrationSettings& settings, bool dryRun,
                         const CalibrationWait& wait, const CalibrationProgress& progress) {
  CalibrationRun run;
  // Read before the readings, so the offsets are the ones the readings were taken with; a
  // ModuleError here or in the first pass propagates.
  const ModuleConfig current = client.ReadConfig();
  std::vector<TemperatureRow> readings;
  run.cancelled = !TakeReadingsUnlessStopped(client, settings, 0, wait, progress, readings);
  run.proposed = !run.cancelled;
  run.channels = ProposeOffsets(settings, current.offsets, readings);
  if (run.cancelled || dryRun) return run;

  run.write = WriteWhole(client, run.channels);
  // A write that had nothing to do (none) still goes on to the check readings.
  if (run.write && !run.write->Succeeded()) {
    run.readBack = ReadBackOffsets(client, run.channels);
    return run;
  }
  try {
    // The wait before the second pass gives the probes time after the write; TakeReadings clears
    // the first pass.
    run.cancelled = !wait(settings.intervalMs) || !TakeReadingsUnlessStopped(client, settings, 1, wait, progress, readings);
  } catch (const ModuleError& e) {
    run.failure = e;
  }
  if (!run.cancelled && !run.failure) run.verified = CheckResiduals(settings, readings, run.channels);
  return run;
}

const char* StateName(CalibrationState state) {
  switch (state) {
    case CalibrationState::Written: return "written";
    case CalibrationState::Unchanged: return "unchanged";
    case CalibrationState::Fault: return "fault";
    case CalibrationState::Unsettled: return "unsettled";
    case CalibrationState::OutOfRange: return "out-of-range";
    case CalibrationState::NotChosen: return "not-chosen";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

}  // namespace tq70::module
