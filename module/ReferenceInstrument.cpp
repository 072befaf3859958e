/*
 * Maps reference kinds to JSON keys and localized names and parses the keys back. It also checks
 * typed dates and uncertainties and whether a reference's own calibration date has passed.
 */
#include "module/ReferenceInstrument.h"

#include "module/Tolerance.h"

namespace tq70::module {

const char* ReferenceKindKey(ReferenceKind kind) {
  switch (kind) {
    case ReferenceKind::IcePoint: return "ice-point";
    case ReferenceKind::DryBlock: return "dry-block";
    case ReferenceKind::Bath: return "bath";
    case ReferenceKind::Thermometer: return "thermometer";
    case ReferenceKind::NotSaid: break;
  }
  return "";
}

// This searches kReferenceKinds only, so NotSaid, and the empty key that ReferenceKindKey gives
// it, never parse.
std::optional<ReferenceKind> ParseReferenceKind(std::string_view key) {
  for (const ReferenceKind kind : kReferenceKinds)
    if (key == ReferenceKindKey(kind)) return kind;
  return std::nullopt;
}

std::string ReferenceKindName(ReferenceKind kind, Language language) {
  const bool zh = language == Language::Chinese;
  switch (kind) {
    case ReferenceKind::IcePoint: return zh ? "冰点" : "ice point";
    case ReferenceKind::DryBlock: return zh ? "干井炉" : "dry block";
    case ReferenceKind::Bath: return zh ? "恒温槽" : "bath";
    case ReferenceKind::Thermometer: return zh ? "参考温度计" : "reference thermometer";
    case ReferenceKind::NotSaid: break;
  }
  return "-";
}

// The text must be exactly ten characters with dashes at 4 and 7 and digits elsewhere. The year
// must be from 1900, and the day must fit its month under the Gregorian leap rule: 2000-02-29
// passes, 1900-02-29 does not.
bool IsCalendarDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int parts[3] = {0, 0, 0};
  const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < lengths[p]; ++i) {
      const char c = text[static_cast<std::size_t>(starts[p] + i)];
      if (c < '0' || c > '9') return false;
      parts[p] = parts[p] * 10 + (c - '0');
    }
  const int year = parts[0], month = parts[1], day = parts[2];
  if (year < 1900 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::optional<double> ParseUncertainty(std::string_view text) {
  const auto value = ParsePlusMinus(text);
  // The bounds are inclusive, so 0 and kUncertaintyMax are both accepted; a negative number is
  // refused.
  if (!value || *value < 0 || *value > kUncertaintyMax) return std::nullopt;
  return *value;
}

// The comparison is strict, so a due date equal to the record's local day has not passed. An empty
// or malformed due date, or an isoDate shorter than ten characters, gives false.
bool DuePassed(const ReferenceInstrument& reference, std::string_view isoDate) {
  // Both are YYYY-MM-DD first: the text order is the calendar's.
  return IsCalendarDate(reference.due) && isoDate.size() >= 10 && reference.due < isoDate.substr(0, 10);
}

}  // namespace tq70::module
