/*
 * A fixed table from RequestCode to decode steps, built once on first use. Each step gives the
 * reply byte where a value starts, how to read it, and the field it fills. The codes are numbers
 * written here, not taken from the register map. DecodeStepsFor searches the rows in order and
 * returns the first row with the code.
 */
#include "console/DecodeTable.h"

namespace tq70 {
namespace {

std::string Nth(const char* stem, int i) { return stem + std::to_string(i); }

// A block of eight registers: channel i's value starts at byte firstByte + 2*(i-1).
std::vector<DecodeStep> EightChannels(StepKind kind, const char* stem, int firstByte) {
  std::vector<DecodeStep> steps;
  // For example, channel 8 with firstByte 3 starts at 3 + 14 = 17.
  for (int i = 1; i <= 8; ++i) steps.push_back({kind, firstByte + 2 * (i - 1), Nth(stem, i)});
  return steps;
}

std::vector<DecodeRow> MakeTable() {
  std::vector<DecodeRow> t;
  // Single temperature reads: channels 1-4 have codes 2-5, channels 5-8 codes 11-14.
  const int tempCodes[] = {2, 3, 4, 5, 11, 12, 13, 14};
  // The single reads have their value at byte 3, right after station, function and byte count.
  for (int i = 1; i <= 8; ++i) t.push_back({tempCodes[i - 1], {{StepKind::TenthsFault, 3, Nth("CH", i)}}});
  t.push_back({6, EightChannels(StepKind::TenthsFault, "CH", 3)});
  t.push_back({8, {{StepKind::TenthsFault, 3, "NtcTemp"}}});
  t.push_back({9, {{StepKind::Unsigned, 3, "fhGPRSaddr"}}});
  // Byte 4 is the low byte of the one register, which holds the list position.
  t.push_back({10, {{StepKind::ListLow, 4, "bt"}}});
  t.push_back({15, {{StepKind::Unsigned, 3, "random_ID"}}});
  for (int i = 1; i <= 8; ++i) t.push_back({19 + i, {{StepKind::ListWhole, 3, Nth("Array_type_CH", i)}}});
  // The block starts at byte 4, so each step reads a register's low byte.
  t.push_back({28, EightChannels(StepKind::ListLow, "Array_type_CH", 4)});
  for (int i = 1; i <= 8; ++i) t.push_back({30 + i, {{StepKind::Tenths, 3, Nth("just", i)}}});
  t.push_back({39, EightChannels(StepKind::Tenths, "just", 3)});
  t.push_back({50, {{StepKind::ListLow, 4, "usart_stop"}}});
  t.push_back({51, {{StepKind::ListLow, 4, "usart_PS"}}});
  return t;
}

}  // namespace

std::span<const DecodeRow> DecodeTable() {
  static const std::vector<DecodeRow> table = MakeTable();
  return table;
}

std::span<const DecodeStep> DecodeStepsFor(int requestCode) {
  for (const auto& row : DecodeTable()) {
    if (row.code == requestCode) return row.steps;
  }
  // Any code the table does not list, 0 included, has no steps.
  return {};
}

}  // namespace tq70
