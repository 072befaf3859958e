#pragma once
// Whole numbers from decimals, the one rounding every layer uses.
namespace tq70 {

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -0.5 -> -0).
double RoundHalfEven(double x);

}  // namespace tq70
