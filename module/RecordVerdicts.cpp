/*
 * Turns a commissioning record into one result per channel and folds those results into a module
 * verdict; it also spells verdicts and reasons as JSON keys and as Chinese or English names.
 * JudgeChannels walks the channels. A channel with a calibration entry that holds a reference goes
 * through JudgeCalibrated. That function copies the reference and offsets, derives the found and
 * left readings and errors, and picks a reason for not judging. Judge runs only when that reason
 * is None. Any other channel keeps the NotCalibrated and NotInReference defaults. WorstOf then
 * reduces the results using the enum order of Verdict.
 */
#include "module/RecordVerdicts.h"

#include <cmath>

#include "protocol/Codings.h"

namespace tq70::module {
namespace {

// A difference within the tolerance; the tenths of the readings make exact edges common.
Verdict Judge(double error, double tolerance) {
  // The 1e-9 lets an error that sits exactly on the tolerance pass despite binary rounding: 25.3 -
  // 25.0 gives 0.30000000000000071, which would otherwise fail a tolerance of 0.3.
  return std::fabs(error) <= tolerance + 1e-9 ? Verdict::Pass : Verdict::Fail;
}

void JudgeCalibrated(const ChannelCalibration& k, std::uint16_t type, const Tolerance& rule, ChannelResult& r) {
  r.reference = k.reference;
  r.offsetBefore = k.offsetBefore;
  r.offsetAfter = k.offsetAfter;
  // JudgeCalibrated is only reached when k.reference holds a value (JudgeChannels checks it), so
  // this dereference is backed; the tolerance stays empty when the rule gives none here.
  r.tolerance = ToleranceAt(rule, type, *k.reference);
  // Written, Unchanged and OutOfRange count as settled readings; any other state except Fault
  // makes the channel Unsettled.
  const bool settled = k.state == CalibrationState::Written || k.state == CalibrationState::Unchanged ||
                       k.state == CalibrationState::OutOfRange;
  if (k.mean) {
    r.foundReading = k.mean;
    r.foundError = *k.mean - *k.reference;
  }
  if (k.residual) {
    // The left reading is rebuilt from the residual: reference 100.0 and residual -0.2 give a
    // reading of 99.8 and an error of -0.2.
    r.leftReading = *k.reference + *k.residual;
    r.leftError = k.residual;
  }
  // The first matching reason wins: a fault outranks unsettled readings, which outrank a missing
  // tolerance.
  r.foundWhy = k.state == CalibrationState::Fault ? Unjudged::SensorFault
               : !settled                         ? Unjudged::Unsettled
               : !r.tolerance                     ? Unjudged::NoTolerance
                                                  : Unjudged::None;
  if (r.foundWhy == Unjudged::None) r.found = Judge(*r.foundError, *r.tolerance);
  // The left verdict inherits a fault or unsettled reason from the found side. OutOfRange means
  // the offset was left as it was, so it has no left verdict even when the found side was judged.
  // No residual means nothing was read after the write.
  r.leftWhy = r.foundWhy == Unjudged::SensorFault || r.foundWhy == Unjudged::Unsettled ? r.foundWhy
              : k.state == CalibrationState::OutOfRange                                 ? Unjudged::OutOfRange
              : !r.tolerance                                                            ? Unjudged::NoTolerance
              : !k.residual                                                             ? Unjudged::NotChecked
                                                                                        : Unjudged::None;
  if (r.leftWhy == Unjudged::None) r.left = Judge(*r.leftError, *r.tolerance);
}

}  // namespace

std::array<ChannelResult, kChannels> JudgeChannels(const CommissioningRecord& record) {
  std::array<ChannelResult, kChannels> results{};
  for (std::size_t i = 0; i < kChannels; ++i) {
    ChannelResult& r = results[i];
    r.channel = static_cast<int>(i + 1);
    // Without a calibration in the record, every channel takes the uncalibrated path below.
    const ChannelCalibration* k = record.calibration ? &(*record.calibration)[i] : nullptr;
    if (k != nullptr && k->reference) {
      JudgeCalibrated(*k, record.config.types[i], record.details.tolerance, r);
      continue;
    }
    // Not in a reference: the reading as the module gives it now, nothing to judge by.
    r.foundReading = Degrees(record.temps[i], true);
    // Nothing was written, so the offset before and after are both the configured one; the
    // verdicts keep their NotCalibrated and NotInReference defaults.
    r.offsetBefore = r.offsetAfter = record.config.offsets[i];
  }
  return results;
}

ModuleVerdict WorstOf(const std::array<ChannelResult, kChannels>& results, bool asFound) {
  ModuleVerdict worst;
  for (const ChannelResult& r : results) {
    const Verdict v = asFound ? r.found : r.left;
    // This relies on the enum order Pass < NotCalibrated < Fail. A worse verdict restarts the
    // channel list, and an equal non-pass verdict adds to it. Pass, NotCalibrated, Fail, Pass,
    // Fail on channels 1 to 5 gives {Fail, {3, 5}}.
    if (v > worst.verdict) worst = {v, {}};
    if (v == worst.verdict && v != Verdict::Pass) worst.channels.push_back(r.channel);
  }
  return worst;
}

const char* VerdictKey(Verdict verdict) {
  switch (verdict) {
    case Verdict::Pass: return "pass";
    case Verdict::Fail: return "fail";
    // NotCalibrated, and any value outside the enum, falls through to "not-calibrated".
    case Verdict::NotCalibrated: break;
  }
  return "not-calibrated";
}

const char* UnjudgedKey(Unjudged why) {
  switch (why) {
    case Unjudged::None: return "";
    case Unjudged::NotInReference: return "not-in-reference";
    case Unjudged::SensorFault: return "sensor-fault";
    case Unjudged::Unsettled: return "unsettled";
    case Unjudged::OutOfRange: return "out-of-range";
    case Unjudged::NoTolerance: return "no-tolerance";
    case Unjudged::NotChecked: return "not-checked";
  }
  return "";
}

std::string VerdictName(Verdict verdict, Language language) {
  const bool zh = language == Language::Chinese;
  switch (verdict) {
    case Verdict::Pass: return zh ? "合格" : "pass";
    case Verdict::Fail: return zh ? "不合格" : "fail";
    case Verdict::NotCalibrated: break;
  }
  return zh ? "未校准" : "not calibrated";
}

std::string UnjudgedName(Unjudged why, Language language) {
  const bool zh = language == Language::Chinese;
  switch (why) {
    case Unjudged::None: return "";
    case Unjudged::NotInReference: return zh ? "不在参考中" : "not in the reference";
    case Unjudged::SensorFault: return zh ? "传感器故障" : "sensor fault";
    case Unjudged::Unsettled: return zh ? "读数未稳定" : "unsettled";
    case Unjudged::OutOfRange: return zh ? "所需偏移超出范围" : "offset out of range";
    case Unjudged::NoTolerance: return zh ? "此温度无该等级允差" : "no tolerance of the class here";
    case Unjudged::NotChecked: return zh ? "写入后未复查" : "not checked after the write";
  }
  return "";
}

}  // namespace tq70::module
