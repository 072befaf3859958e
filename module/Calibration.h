#pragma once
// Offset calibration against a reference: the probes sit in a bath or a dry-block
// calibrator at a known temperature, the eight channels are read a number of times, and
// each chosen channel's offset becomes present + (reference - mean), rounded to the
// module's tenth. A channel in sensor fault, one whose readings spread more than a limit
// (the probe has not settled) and one whose new offset leaves the module's range are not
// written. After the writes (the profile plan's composition: one register for one channel,
// the block for several, each read back) the channels are read again and the residual,
// mean - reference, tells whether the calibration holds.
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "module/Module.h"
#include "module/Profile.h"
#include "module/TemperatureCsv.h"

namespace tq70::module {

// What a reference, a number of readings and a spread limit may be, for both faces.
inline constexpr double kReferenceMinDegrees = -270, kReferenceMaxDegrees = 1800;
inline constexpr int kMaxSamples = 1000;
inline constexpr double kMaxSpreadLimit = 100;

struct CalibrationSettings {
  std::array<std::optional<double>, kChannels> reference;  // degrees; none: channel not in the reference
  int samples = 10;          // readings averaged, each pass
  int intervalMs = 1000;     // between two readings
  double maxSpread = 0.5;    // degrees, highest - lowest
  double tolerance = 0.1;    // degrees: the residual a calibrated channel ends within
};

enum class CalibrationState {
  Written,     // a new offset was written
  Unchanged,   // the offset was right already
  Fault,       // sensor fault in a reading: left alone
  Unsettled,   // readings spread more than maxSpread: left alone
  OutOfRange,  // the offset it needs leaves -12.8..12.7: left alone
  NotChosen,   // not in the reference
};

struct ChannelCalibration {
  int channel = 0;  // 1..8
  std::optional<double> reference;
  std::optional<double> mean, spread;  // degrees; none for a channel in fault
  std::int16_t offsetBefore = 0;       // tenths
  std::int16_t offsetAfter = 0;        // tenths, as read back (before when nothing was written)
  std::optional<int> needed;           // tenths the channel needs, in range or not
  std::optional<double> residual;      // degrees, from the readings after the write
  CalibrationState state = CalibrationState::NotChosen;
};

// The mean and spread of one channel's readings (tenths in, degrees out); none when a
// reading is the fault marker or there is none.
struct ChannelStatistics {
  double mean = 0;
  double spread = 0;
};
std::optional<ChannelStatistics> StatisticsOf(const std::vector<TemperatureRow>& readings, int channel);

// What each channel gets from these readings, before anything is written.
std::array<ChannelCalibration, kChannels> ProposeOffsets(const CalibrationSettings& settings,
                                                         const std::array<std::int16_t, kChannels>& offsets,
                                                         const std::vector<TemperatureRow>& readings);

// The offsets to write: `present` with the written channels' new values (without it, the
// offsets the readings were taken with).
std::array<std::int16_t, kChannels> ProposedOffsets(const std::array<ChannelCalibration, kChannels>& channels);
std::array<std::int16_t, kChannels> ProposedOffsets(const std::array<ChannelCalibration, kChannels>& channels,
                                                    const std::array<std::int16_t, kChannels>& present);

// Reads the module's configuration afresh and writes the proposals of `channels` over it
// (the profile plan's composition, each write read back): a channel that is not written
// keeps the offset it holds now, even one set since the readings began. Sets each
// channel's offsetAfter to what the module then holds; `target`, when given, gets the
// configuration the write aims at (the fresh one with the new offsets). None when nothing
// needed writing. A failed read throws ModuleError; the write's failures are in the
// report. Both faces write a calibration through this.
std::optional<ApplyReport> WriteProposals(ModuleClient& client, std::array<ChannelCalibration, kChannels>& channels,
                                          ModuleConfig* target = nullptr);

// Residuals from the readings after the write, for the calibrated channels; true when
// every chosen channel ends within the tolerance of its reference.
bool CheckResiduals(const CalibrationSettings& settings, const std::vector<TemperatureRow>& after,
                    std::array<ChannelCalibration, kChannels>& channels);

struct CalibrationRun {
  std::array<ChannelCalibration, kChannels> channels;
  std::optional<ApplyReport> write;   // none for a dry run or when nothing needed writing
  // The wait said stop, or the link's stop check did: nothing further was written.
  bool cancelled = false;
  // Every reading before the write was taken, and the states are the proposals made from
  // them. Without it (cancelled before), the means are of the readings taken so far.
  bool proposed = false;
  // A write that failed was followed by a read of the offsets, and it was answered: each
  // channel's offsetAfter is what the module holds. Without it, after a failed write, what
  // the module holds is not known (the write may have been carried out).
  bool readBack = false;
  // A failure after a successful write (the readings that check it): the offsets written
  // stand, in offsetAfter. A failure before the write is thrown.
  std::optional<ModuleError> failure;
  // Every chosen channel ended within the tolerance of its reference.
  bool verified = false;
};

// Progress for the caller: the pass (0 before the write, 1 after) and how many readings of
// it are in.
using CalibrationProgress = std::function<void(int pass, int reading, int of)>;
// Waits `ms` between readings; false: stop now (Ctrl+C, a Cancel button).
using CalibrationWait = std::function<bool(int ms)>;

// Reads, proposes, writes (not for a dry run), reads back and reads again. Module
// failures before the write are thrown as ModuleError; the write's report says its own, and
// a failure after it is kept in the run. A stop asked by the link's stop check ends the
// readings at their next wait (cancelled); the write and its read-back are finished first.
CalibrationRun Calibrate(ModuleClient& client, const CalibrationSettings& settings, bool dryRun,
                         const CalibrationWait& wait, const CalibrationProgress& progress = {});

const char* StateName(CalibrationState state);  // "written", "unchanged", "fault", ...

}  // namespace tq70::module
