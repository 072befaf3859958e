#pragma once
// Commissioning a crate of new modules one after another on one line: for each station
// of a range, wait for a module at the factory address and line, apply the profile with
// that station (the restart and the check at the new settings are the profile's), calibrate
// it when asked, and hand its record to the face to write. A module whose identifier was
// commissioned in this run is never taken again (it may still answer at the factory
// address, or answer there again after a missed look), so that no module is done twice.
// Both faces (tq70ctl commission, the window's 批量调试) run this loop.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "module/Calibration.h"
#include "module/CommissioningRecord.h"
#include "module/Profile.h"

namespace tq70::module {

inline constexpr std::uint8_t kFactoryStation = 1;

struct CommissionSettings {
  Profile profile;  // its station is replaced by each module's
  int firstStation = 1, lastStation = 1;
  std::uint8_t factoryStation = kFactoryStation;
  SerialLine factoryLine;  // 9600, no parity, one stop bit
  std::optional<CalibrationSettings> calibration;
  int lookEveryMs = 500;        // between two looks for a module
  Timing look{300, 0};          // one look: a short wait, no retry
  // A module of this run seen at the factory address counts as gone after this many looks
  // in a row find nobody there (one look can miss a module that is there).
  int goneAfterLooks = 3;
  Language language = Language::English;
};

struct CommissionedModule {
  int station = 0;
  std::uint16_t foundId = 0;  // the identifier it answered with at the factory address
  std::optional<ApplyReport> apply;  // the profile's steps, once it was tried
  std::optional<CommissioningRecord> record;
  std::optional<CalibrationRun> calibration;
  std::string failure;  // why it was not commissioned; empty when it was
  bool Done() const { return failure.empty(); }
  // Calibrated when asked, every chosen channel within the tolerance.
  bool Calibrated() const { return !calibration || calibration->verified; }
};

struct CommissionHooks {
  // Waits between looks for a module; false: stop (only ever between modules).
  std::function<bool(int ms)> wait;
  // Waits between calibration readings; the module under way is finished whatever happens.
  std::function<void(int ms)> pause;
  std::function<void(int station)> waiting;                // connect the module for this station
  std::function<void(int station, std::uint16_t id)> found;
  // A module commissioned in this run (as `station`) answers at the factory address: it
  // is not taken again. Said once until it has gone; optional.
  std::function<void(int station, std::uint16_t id)> seenAgain;
  // Writes the record's files; empty when written, else why not.
  std::function<std::string(CommissioningRecord& record)> writeRecord;
  std::function<void(const CommissionedModule&)> finished;
  // Opens the port again at the factory line after it failed; none: a port failure ends
  // the loop.
  std::function<bool()> reopen;
};

struct CommissionOutcome {
  std::vector<CommissionedModule> modules;
  bool stopped = false;  // the wait said stop before the range was done
  bool Succeeded() const;
};

// Runs the loop on `client`'s link; the link and client end at the factory settings.
// Stops at the first module that could not be commissioned. A port failure while a module
// is worked on (or any, without a reopen hook) is thrown.
CommissionOutcome Commission(ModuleClient& client, const CommissionSettings& settings, const CommissionHooks& hooks);

// "station-05-ID01234": the record files' name without the extension.
std::string RecordBaseName(int station, std::uint16_t id);

}  // namespace tq70::module
