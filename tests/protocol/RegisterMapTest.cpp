// The register map: every request once, per-channel requests for each channel.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "protocol/RegisterMap.h"

namespace tq70::Module1 {
namespace {

TEST(RegisterMap, EveryRequestOnceAndEveryChannelOnce) {
  // Counts how often each kind and channel pair occurs, so a duplicate row shows up as a count
  // above 1.
  std::map<std::pair<Req, int>, int> seen;
  for (const RequestRow& row : RegisterMap()) ++seen[{row.kind, row.channel}];
  for (const auto& [key, times] : seen) EXPECT_EQ(times, 1) << static_cast<int>(key.first) << '/' << key.second;
  for (const Req kind : {Req::TempRead, Req::OffsetRead, Req::OffsetWrite, Req::TypeRead, Req::TypeWrite}) {
    for (int ch = 1; ch <= 8; ++ch) {
      EXPECT_EQ(seen.count({kind, ch}), 1U) << static_cast<int>(kind) << '/' << ch;
      EXPECT_EQ(Row(kind, ch).channel, ch);
    }
    // Per-channel kinds cover only channels 1 to 8; channel 0 or 9 throws std::out_of_range.
    EXPECT_THROW(Row(kind, 0), std::out_of_range);
    EXPECT_THROW(Row(kind, 9), std::out_of_range);
  }
  for (const RequestRow& row : RegisterMap()) {
    if (row.channel == 0) {
      // A module row, which has channel 0, is found by Row(kind) as the very same object.
      EXPECT_EQ(&Row(row.kind), &row) << static_cast<int>(row.kind);
    }
  }
  // Five per-channel kinds times eight channels plus 17 module rows gives 57 rows.
  EXPECT_EQ(RegisterMap().size(), 5U * 8U + 17U);
  EXPECT_EQ(&Row(Req::IdRead, 5), &Row(Req::IdRead));  // channel ignored for module rows
}

}  // namespace
}  // namespace tq70::Module1
