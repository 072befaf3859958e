#pragma once
// How a reply is decoded, by the RequestCode that stood when it was taken: each code
// has steps in order, each step reading one or two bytes of the take into one field.
#include <span>
#include <string>
#include <vector>

namespace tq70 {

enum class StepKind {
  TenthsFault,  // bytes k, k+1: signed tenths; FaultValue shows "错误"
  Tenths,       // bytes k, k+1: signed tenths, no fault marker
  Unsigned,     // bytes k, k+1: 0..65535
  ListLow,      // byte k: list position (the register's low byte)
  ListWhole,    // bytes k, k+1: list position k*256 + (k+1)
};

struct DecodeStep {
  StepKind kind;
  int byte;           // first byte of the step in the take
  std::string field;  // control name
};

struct DecodeRow {
  int code;
  std::vector<DecodeStep> steps;
};

std::span<const DecodeRow> DecodeTable();
// The steps for a code; empty for 0 and for codes the table does not list.
std::span<const DecodeStep> DecodeStepsFor(int requestCode);

}  // namespace tq70
