#pragma once
// The tolerance a channel is judged by against its reference: the thermocouple tolerance
// class of IEC 60584-1 (class 1 or class 2) for the channel's type at the reference
// temperature, or a fixed ± value in °C for every channel. Both faces take it as
// "class1", "class2" or "±X" (also "+-X" or a bare X).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "module/Wording.h"

namespace tq70::module {

struct Tolerance {
  enum class Kind { Class1, Class2, Fixed };
  Kind kind = Kind::Class2;
  double fixed = 0;  // ± °C, for Fixed
};

// What a fixed tolerance may be, in °C.
inline constexpr double kFixedToleranceMin = 0.01, kFixedToleranceMax = 100;

// A ± value in °C as typed ("0.5", "±0.5", "+-0.5", "+/-0.5"), or nothing for no number.
std::optional<double> ParsePlusMinus(std::string_view text);
// The tolerance a text names, or nothing.
std::optional<Tolerance> ParseTolerance(std::string_view text);
// "class1", "class2" or the fixed value ("0.5"): how it is kept (settings) and read back.
std::string ToleranceKey(const Tolerance& tolerance);
// "IEC 60584-1 class 1" / "IEC 60584-1 1 级", "±0.5 °C".
std::string ToleranceName(const Tolerance& tolerance, Language language);

// The ± degrees allowed for a thermocouple of type code `typeCode` (the module's list,
// K J R S T E B N) at `degrees`; nothing where the class gives none (type B has no class 1;
// each class covers a range of temperatures).
std::optional<double> ToleranceAt(const Tolerance& tolerance, std::uint16_t typeCode, double degrees);

}  // namespace tq70::module
