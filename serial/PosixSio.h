#pragma once
// The serial library's former name, kept for the code that still says it.
#include "serial/SioPorts.h"

namespace tq70 {

using PosixSio = SioPorts;

}  // namespace tq70
