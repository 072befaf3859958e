#pragma once
// The reference a commissioning record's channels were compared with: what kind of
// reference (ice point, dry block, bath, reference thermometer), the instrument's name and
// serial number, the date its own calibration is due and its stated uncertainty. Both faces
// take the same fields (tq70ctl's --reference-* options, the windows' boxes).
#include <optional>
#include <string>
#include <string_view>

#include "module/Wording.h"

namespace tq70::module {

enum class ReferenceKind { NotSaid, IcePoint, DryBlock, Bath, Thermometer };
inline constexpr ReferenceKind kReferenceKinds[] = {ReferenceKind::IcePoint, ReferenceKind::DryBlock,
                                                    ReferenceKind::Bath, ReferenceKind::Thermometer};

struct ReferenceInstrument {
  ReferenceKind kind = ReferenceKind::NotSaid;
  std::string name;
  std::string serial;
  std::string due;                    // YYYY-MM-DD; empty: not said
  std::optional<double> uncertainty;  // ± °C
  bool Said() const { return kind != ReferenceKind::NotSaid || !name.empty() || !serial.empty() || !due.empty() || uncertainty; }
};

// What an uncertainty may be, in °C.
inline constexpr double kUncertaintyMax = 100;

// "ice-point", "dry-block", "bath", "thermometer"; "" for NotSaid.
const char* ReferenceKindKey(ReferenceKind kind);
std::optional<ReferenceKind> ParseReferenceKind(std::string_view key);
// "冰点", "干井炉", "恒温槽", "参考温度计" / "ice point", "dry block", "bath", "reference thermometer".
std::string ReferenceKindName(ReferenceKind kind, Language language);

// Whether the text is a date of the calendar written YYYY-MM-DD.
bool IsCalendarDate(std::string_view text);
// An uncertainty as typed ("0.05", "±0.05"), or nothing when it is no number from 0 to 100.
std::optional<double> ParseUncertainty(std::string_view text);

// Whether the reference's due date lies before the day of `isoDate` (a record's
// "2026-12-14T19:28:37+01:00": its local day).
bool DuePassed(const ReferenceInstrument& reference, std::string_view isoDate);

}  // namespace tq70::module
