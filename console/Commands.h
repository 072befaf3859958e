#pragma once
// The window's buttons, as data: what each does. Most talk to the module: the RequestCode
// each sets, the request it sends (a row of the register map), where the words it writes
// come from, which fields it blanks before sending and how its reply is decoded into the
// window's fields. The others act in the window (open the port, clear the monitor...).
// A module register no button reads has a read row too, without a button.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/RegisterMap.h"

namespace tq70 {

enum class ValueFrom {
  None,           // a read, or a write that carries its own word (the restart)
  OffsetBox,      // the offset box's tenths
  TypeList,       // the list's position; refused, naming the channel, when nothing is chosen
  ChosenList,     // the list's position; refused with "请先选择" when nothing is chosen
  StationAddrBox, // the station-address box's number
  AllOffsets,     // just1..just8, a word each
  AllTypes,       // Array_type_CH1..8, a word each; refused, naming them, when one has none chosen
};

// What a button does.
enum class Action {
  Send,          // the row's request, composed and sent
  OpenPort,      // the port panel opens the chosen port
  ClosePort,     // ... and closes it
  Detect,        // a detection of port and rate starts
  ZeroOffsets,   // just1..just8 become "0"
  FirstTypes,    // Array_type_CH1..8 choose their first entry
  ClearMonitor,  // the monitor empties
};

enum class StepKind {
  TenthsFault,  // bytes k, k+1: signed tenths; FaultValue shows "错误"
  Tenths,       // bytes k, k+1: signed tenths, no fault marker
  Unsigned,     // bytes k, k+1: 0..65535
  ListLow,      // byte k: list position (the register's low byte)
  ListWhole,    // bytes k, k+1: list position k*256 + (k+1)
};

// One field filled from one or two bytes of the take.
struct DecodeStep {
  StepKind kind;
  int byte;           // first byte of the step in the take
  std::string field;  // control name
};

struct CommandSpec {
  std::string button;
  std::int32_t requestCode;
  Module1::Req request;
  int channel;                     // 1..8 for per-channel requests
  ValueFrom value;
  std::string valueControl;        // the box or list the value comes from
  std::vector<std::string> blank;  // text boxes set to a single blank before sending
  std::string unselect;            // a list that loses its selection before sending
  std::vector<DecodeStep> decode;  // the reply's steps, in order; none for writes
  Action action = Action::Send;    // a local action's row sends nothing: the fields above are unused
};

std::span<const CommandSpec> CommandTable();
// The row of a button; nothing for a name no button has (and for "").
const CommandSpec* FindCommand(const std::string& button);
// The row that sends a request: its button's, or the read without a button (channel 1..8 for
// per-channel requests).
const CommandSpec* FindRequest(Module1::Req request, int channel = 0);
// The decode steps of a RequestCode; empty for writes and for codes no command sets.
std::span<const DecodeStep> DecodeStepsFor(std::int32_t requestCode);

// "CH3", "just3", "Array_type_CH3": a per-channel control's name.
std::string ChannelControl(const char* stem, int channel);

}  // namespace tq70
