#pragma once
// The names of the per-channel buttons, channel 1 first: the window's layout and the
// command table both take them from here.
#include <array>

#include "protocol/RegisterMap.h"

namespace tq70::buttons {

using Row = std::array<const char*, Module1::kChannelCount>;
inline constexpr Row kTempRead = {"Command8", "Command9", "Command10", "Command11",
                                  "Command31", "Command30", "Command29", "Command28"};
inline constexpr Row kOffsetSet = {"Command3", "Command13", "Command15", "Command17",
                                   "Command38", "Command37", "Command35", "Command33"};
inline constexpr Row kOffsetRead = {"Command2", "Command14", "Command16", "Command18",
                                    "Command39", "Command36", "Command34", "Command32"};
inline constexpr Row kTypeSet = {"Command26", "Command41", "Command43", "Command45",
                                 "Command47", "Command49", "Command51", "Command53"};
inline constexpr Row kTypeRead = {"Command27", "Command40", "Command42", "Command44",
                                  "Command46", "Command48", "Command50", "Command52"};

}  // namespace tq70::buttons
