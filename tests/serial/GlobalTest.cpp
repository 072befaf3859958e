/*
 * Checks that Global's line tables hold the library's codes and that baud rates convert to codes
 * and back. InitLineTables fills BaudTable and the parity, data-bits and stop-bits tables, and the
 * conversions are tested against one list of twenty rates.
 */
#include <gtest/gtest.h>

#include "serial/Global.h"

namespace tq70 {
namespace {

TEST(LineTables, FilledOnceWithTheLibraryCodes) {
  Global::InitLineTables();
  Global::InitLineTables();  // a second call must not add rows
  ASSERT_EQ(Global::BaudTable.size(), 20u);
  for (std::size_t i = 0; i < Global::BaudTable.size(); ++i) {
    // Row i carries code i, so the twenty rows cover codes 0 to 19 in order.
    EXPECT_EQ(Global::BaudTable[i].Code, static_cast<std::int16_t>(i));
  }
  EXPECT_TRUE(Global::LineTablesReady);

  using Rows = std::vector<std::pair<std::string, int>>;
  // Flattens a table to (text, code) pairs so that a whole table can be compared in one assertion.
  auto rows = [](const std::vector<Global::LineCode>& table) {
    Rows out;
    for (const auto& r : table) out.emplace_back(r.Text, r.Code);
    return out;
  };
  EXPECT_EQ(rows(Global::ParityTable),
            (Rows{{"None", 0}, {"Even", 24}, {"Odd", 8}, {"Mark", 40}, {"Space", 56}}));
  EXPECT_EQ(rows(Global::DataBitsTable), (Rows{{"5", 0}, {"6", 1}, {"7", 2}, {"8", 3}}));
  EXPECT_EQ(rows(Global::StopBitsTable), (Rows{{"1", 0}, {"2", 4}}));
}

TEST(LineTables, BaudToCodeAndBack) {
  const std::int32_t rates[] = {50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
                                4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
  // The index into rates is the code, so for example code 12 maps to 9600 and 9600 maps back to
  // 12.
  for (std::int32_t code = 0; code < 20; ++code) {
    SCOPED_TRACE(rates[code]);
    EXPECT_EQ(Global::BaudToCode(rates[code]), code);
    EXPECT_EQ(Global::CodeToBaud(code), rates[code]);
  }
  // The window offers 43000 and 56000; the library has no code for them.
  for (std::int32_t rate : {43000, 56000, 0, -9600, 9601, 1000000}) {
    EXPECT_EQ(Global::BaudToCode(rate), -1) << rate;
  }
  // Codes outside 0 to 19 map back to -1, just as unknown rates do.
  EXPECT_EQ(Global::CodeToBaud(-1), -1);
  EXPECT_EQ(Global::CodeToBaud(20), -1);
}

}  // namespace
}  // namespace tq70
