#pragma once
// How long a reader of the port object (the request engine, the detector) lets a burst
// settle after OnComm announced it before taking it: a reply that stalls for longer than
// the silence comes whole within this.
namespace tq70 {

inline constexpr int kSettleMs = 300;

}  // namespace tq70
