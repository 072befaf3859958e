/*
 * Parses the tolerance a channel is judged by, turns it into a stored key and a display name, and
 * computes the ± degrees it allows. ToleranceAt skips kClasses rows of another class or type
 * letter and evaluates the first stretch whose range holds the temperature. A fixed tolerance
 * never consults the table.
 */
#include "module/Tolerance.h"

#include <cmath>
#include <cstdio>

#include "protocol/Codings.h"

namespace tq70::module {
namespace {

// One stretch of a class: from..to °C, where the tolerance is base + perDegree * (|t| - at).
// Where a class has two stretches they meet at the same value.
struct Stretch {
  double from, to;
  double base, perDegree, at;
};

struct ClassRow {
  std::string_view types;
  Tolerance::Kind kind;
  // Only the first `count` entries are used; a row with one stretch leaves the second zero-filled.
  Stretch stretches[2];
  int count;
};

// IEC 60584-1, tolerance classes 1 and 2 (reference junction at 0 °C).
constexpr ClassRow kClasses[] = {
    {"T", Tolerance::Kind::Class1, {{-40, 125, 0.5, 0, 0}, {125, 350, 0, 0.004, 0}}, 2},
    {"T", Tolerance::Kind::Class2, {{-40, 133, 1.0, 0, 0}, {133, 350, 0, 0.0075, 0}}, 2},
    {"E", Tolerance::Kind::Class1, {{-40, 375, 1.5, 0, 0}, {375, 800, 0, 0.004, 0}}, 2},
    {"E", Tolerance::Kind::Class2, {{-40, 333, 2.5, 0, 0}, {333, 900, 0, 0.0075, 0}}, 2},
    {"J", Tolerance::Kind::Class1, {{-40, 375, 1.5, 0, 0}, {375, 750, 0, 0.004, 0}}, 2},
    {"J", Tolerance::Kind::Class2, {{-40, 333, 2.5, 0, 0}, {333, 750, 0, 0.0075, 0}}, 2},
    {"KN", Tolerance::Kind::Class1, {{-40, 375, 1.5, 0, 0}, {375, 1000, 0, 0.004, 0}}, 2},
    {"KN", Tolerance::Kind::Class2, {{-40, 333, 2.5, 0, 0}, {333, 1200, 0, 0.0075, 0}}, 2},
    {"RS", Tolerance::Kind::Class1, {{0, 1100, 1.0, 0, 0}, {1100, 1600, 1.0, 0.003, 1100}}, 2},
    {"RS", Tolerance::Kind::Class2, {{0, 600, 1.5, 0, 0}, {600, 1600, 0, 0.0025, 0}}, 2},
    {"B", Tolerance::Kind::Class2, {{600, 1700, 0, 0.0025, 0}}, 1},
};

}  // namespace

std::optional<double> ParsePlusMinus(std::string_view text) {
  // At most one prefix is removed, the first of the three that matches; "+/-" is reached because
  // "+/" does not match "+-".
  for (const std::string_view sign : {"±", "+-", "+/-"})
    if (text.substr(0, sign.size()) == sign) {
      text.remove_prefix(sign.size());
      break;
    }
  const auto value = Module1::ParseDecimal(text);
  // Infinities and NaN are refused, whatever ParseDecimal yields for them.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return *value;
}

std::optional<Tolerance> ParseTolerance(std::string_view text) {
  // The class names match exactly, with no case folding or spaces.
  if (text == "class1") return Tolerance{Tolerance::Kind::Class1, 0};
  if (text == "class2") return Tolerance{Tolerance::Kind::Class2, 0};
  const auto value = ParsePlusMinus(text);
  // The range is inclusive: 0.01 and 100 are accepted, and any negative value is refused.
  if (!value || *value < kFixedToleranceMin || *value > kFixedToleranceMax) return std::nullopt;
  return Tolerance{Tolerance::Kind::Fixed, *value};
}

std::string ToleranceKey(const Tolerance& t) {
  if (t.kind == Tolerance::Kind::Class1) return "class1";
  if (t.kind == Tolerance::Kind::Class2) return "class2";
  char text[32];
  // %g keeps six significant digits, so 0.5 becomes "0.5" and 0.1234567 becomes "0.123457";
  // ParseTolerance reads either form back.
  std::snprintf(text, sizeof text, "%g", t.fixed);
  return text;
}

std::string ToleranceName(const Tolerance& t, Language language) {
  const bool zh = language == Language::Chinese;
  if (t.kind == Tolerance::Kind::Fixed) return "±" + ToleranceKey(t) + " °C";
  const char* number = t.kind == Tolerance::Kind::Class1 ? "1" : "2";
  return zh ? std::string("IEC 60584-1 ") + number + " 级" : std::string("IEC 60584-1 class ") + number;
}

std::optional<double> ToleranceAt(const Tolerance& t, std::uint16_t typeCode, double degrees) {
  if (t.kind == Tolerance::Kind::Fixed) return t.fixed;
  const auto letter = Module1::SensorTypeLetter(typeCode);
  if (!letter) return std::nullopt;
  for (const ClassRow& row : kClasses) {
    // "KN" serves both K and N. Where no row and stretch fits, the result is nothing, as for type
    // B at class 1.
    if (row.kind != t.kind || row.types.find(*letter) == std::string_view::npos) continue;
    for (int i = 0; i < row.count; ++i) {
      const Stretch& s = row.stretches[i];
      // A boundary lies in both stretches and the first wins, with the same value since they meet
      // there. For T class 1 at 200 °C the second stretch gives 0 + 0.004 × 200 = 0.8; at −40 °C
      // the first gives 0.5.
      if (degrees >= s.from && degrees <= s.to) return s.base + s.perDegree * (std::fabs(degrees) - s.at);
    }
  }
  return std::nullopt;
}

}  // namespace tq70::module
