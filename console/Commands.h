#pragma once
// The buttons that talk to the module, as data: the RequestCode each sets, the request it
// sends (a row of the register map), where its value pieces come from and which fields it
// blanks before sending.
#include <span>
#include <string>
#include <vector>

#include "protocol/RegisterMap.h"

namespace tq70 {

enum class ValueFrom {
  None,           // the tail is the whole request
  OffsetBox,      // "HH LL" from an offset box
  TypeList,       // the list's position, FF when nothing is chosen
  ChosenList,     // the list's position; refused with "请先选择" when nothing is chosen
  StationAddrBox, // "HH LL" from the station-address box
  AllOffsets,     // just1..just8, "HH LL" each, joined by " "
  AllTypes,       // Array_type_CH1..8, joined by " 00 "
};

struct CommandSpec {
  std::string button;
  int requestCode;
  Module1::Req request;
  int channel;                     // 1..8 for per-channel requests
  ValueFrom value;
  std::string valueControl;        // the box or list the value comes from
  std::vector<std::string> blank;  // text boxes set to a single blank before sending
  std::string unselect;            // a list that loses its selection before sending
};

std::span<const CommandSpec> CommandTable();
const CommandSpec* FindCommand(const std::string& button);

}  // namespace tq70
