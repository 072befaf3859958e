/*
 * Rounds doubles to the nearest whole number, with exact halves going to the even neighbour.
 */
#include "core/Rounding.h"

#include <cmath>

namespace tq70 {

double RoundHalfEven(double x) {
  if (!std::isfinite(x)) return x;
  const double below = std::floor(x);
  const double fraction = x - below;  // exact for every finite double
  if (fraction < 0.5) return below;
  if (fraction > 0.5) return below + 1.0;
  // For 2.5 the floor 2 is even and kept; for 3.5 the floor 3 is odd, giving 4.
  return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

}  // namespace tq70
