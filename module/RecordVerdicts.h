#pragma once
// Each channel of a commissioning record judged against its reference: as found (the
// reading before any change) and as left (the reading after the calibration's write),
// each error against the tolerance for the channel's thermocouple type: 合格 (pass),
// 不合格 (fail) or 未校准 (not calibrated, with the reason). The module's verdict is its
// worst channel's.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "module/CommissioningRecord.h"

namespace tq70::module {

// In the order of worse: a module is as good as its worst channel.
enum class Verdict { Pass, NotCalibrated, Fail };
// Why a channel is not calibrated.
enum class Unjudged {
  None,
  NotInReference,  // no reference was given for it
  SensorFault,     // a reading was the fault marker
  Unsettled,       // its readings spread more than the limit
  OutOfRange,      // the offset it needs lies outside the module's range: left as it was
  NoTolerance,     // the class gives no tolerance for its type at the reference temperature
  NotChecked,      // no readings after the write (the write failed)
};

struct ChannelResult {
  int channel = 0;
  std::optional<double> reference;
  std::optional<double> foundReading, foundError;  // °C; none for a fault
  std::int16_t offsetBefore = 0, offsetAfter = 0;  // tenths
  std::optional<double> leftReading, leftError;    // °C
  std::optional<double> tolerance;                 // ± °C
  Verdict found = Verdict::NotCalibrated, left = Verdict::NotCalibrated;
  Unjudged foundWhy = Unjudged::NotInReference, leftWhy = Unjudged::NotInReference;
};

std::array<ChannelResult, kChannels> JudgeChannels(const CommissioningRecord& record);

// The module's verdict, as found or as left, and the channels that have it (none for a pass).
struct ModuleVerdict {
  Verdict verdict = Verdict::Pass;
  std::vector<int> channels;
};
ModuleVerdict WorstOf(const std::array<ChannelResult, kChannels>& results, bool asFound);

// "pass", "fail", "not-calibrated"; "sensor-fault", "not-in-reference", ... (the JSON's keys).
const char* VerdictKey(Verdict verdict);
const char* UnjudgedKey(Unjudged why);
// "合格", "不合格", "未校准" / "pass", "fail", "not calibrated".
std::string VerdictName(Verdict verdict, Language language);
// "传感器故障", "不在参考中", ... / "sensor fault", "not in the reference", ...
std::string UnjudgedName(Unjudged why, Language language);

}  // namespace tq70::module
