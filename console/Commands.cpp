/*
 * Builds, once, the table that maps each window button to what it does: the module request it
 * sends, where the words it writes come from, which fields it blanks beforehand and how its
 * reply's bytes become named fields. MakeTable adds rows in a fixed order: per-channel rows,
 * whole-block rows, module-wide rows, then buttonless reads for register-map rows that no earlier
 * row requests, then the window's local actions. FindCommand, FindRequest and DecodeStepsFor all
 * scan the same static table and return the first match, so row order settles ties.
 */
#include "console/Commands.h"

#include <algorithm>

#include "console/ChannelButtons.h"
#include "console/RequestCodes.h"

namespace tq70 {
namespace {

using Module1::Req;
using Module1::kChannelCount;

// A reply value starts at byte 3. In a block read, channel 3's value starts at 3 + 2*2 = 7.
constexpr int kFirstValueByte = 3;  // after station, function and byte count

// Gives stem1..stem8, used as the fields to blank before a block read.
std::vector<std::string> AllChannels(const char* stem) {
  std::vector<std::string> v;
  for (int ch = 1; ch <= kChannelCount; ++ch) v.push_back(ChannelControl(stem, ch));
  return v;
}

// A block of eight registers: channel i's value starts at firstByte + 2*(i-1).
std::vector<DecodeStep> AllChannelSteps(StepKind kind, const char* stem, int firstByte) {
  // For example, ListLow with firstByte 4 puts channel 8 at 4 + 14 = 18, the low byte of the
  // eighth register.
  std::vector<DecodeStep> steps;
  for (int ch = 1; ch <= kChannelCount; ++ch) steps.push_back({kind, firstByte + 2 * (ch - 1), ChannelControl(stem, ch)});
  return steps;
}

// For a single register, byte 3 is its high byte and byte 4 its low byte.
std::vector<DecodeStep> One(StepKind kind, const std::string& field) {
  // A list read of one register takes its low byte unless the whole register is the position.
  return {{kind, kind == StepKind::ListLow ? kFirstValueByte + 1 : kFirstValueByte, field}};
}

// The decode of one register by its coding: a number or a list position in its low byte.
StepKind StepOf(Module1::Coding coding) {
  // Any coding not listed here, such as a list of choices, is read as a list position from the low
  // byte.
  switch (coding) {
    case Module1::Coding::Temperature: return StepKind::TenthsFault;
    case Module1::Coding::Offset: return StepKind::Tenths;
    case Module1::Coding::Number: return StepKind::Unsigned;
    default: return StepKind::ListLow;
  }
}

// A module register no button reads still has its read: no button, a code of its own,
// its value decoded into a field of its name (none of the window's, until a layout row
// gives it a box).
void AddRegisterReads(std::vector<CommandSpec>& t) {
  // Codes count up from kFirstRegisterRead in register-map order, so adding a map row shifts the
  // codes of the rows after it.
  std::int32_t next = code::kFirstRegisterRead;
  for (const Module1::RequestRow& row : Module1::RegisterMap()) {
    // Only named single-register rows qualify. A kind counts as read when any row already in t
    // sends it, including rows this loop has appended. The local-action rows are added later, so
    // their Req::Probe does not count here.
    if (row.name.empty() || row.count != 1) continue;
    const bool read = std::any_of(t.begin(), t.end(), [&](const CommandSpec& c) { return c.request == row.kind; });
    // The decoded field takes the register's name, and nothing is blanked or unselected before
    // sending.
    if (!read) t.push_back({"", next++, row.kind, 0, ValueFrom::None, "", {}, "", One(StepOf(row.coding), std::string(row.name))});
  }
}

std::vector<CommandSpec> MakeTable() {
  std::vector<CommandSpec> t;
  // Each channel gets five rows. The button rows and temperature codes are indexed by the 0-based
  // i; the request channel is the 1-based ch.
  for (int i = 0; i < kChannelCount; ++i) {
    const int ch = i + 1;
    const std::string temp = ChannelControl("CH", ch), offset = ChannelControl("just", ch),
                      type = ChannelControl("Array_type_CH", ch);
    // Blanks the channel's box before sending, so a reply that never comes leaves it empty rather
    // than stale.
    t.push_back({buttons::kTempRead[i], code::kTempRead[i], Req::TempRead, ch, ValueFrom::None, "", {temp}, "",
                 One(StepKind::TenthsFault, temp)});
    t.push_back({buttons::kOffsetRead[i], code::OffsetRead(ch), Req::OffsetRead, ch, ValueFrom::None, "", {offset}, "",
                 One(StepKind::Tenths, offset)});
    // Every write shares code::kWrite, which makes DecodeStepsFor return no steps for it.
    t.push_back({buttons::kOffsetSet[i], code::kWrite, Req::OffsetWrite, ch, ValueFrom::OffsetBox, offset, {}, "", {}});
    // A single type read takes the whole register as the position, while the block read below
    // takes only each register's low byte.
    t.push_back({buttons::kTypeRead[i], code::TypeRead(ch), Req::TypeRead, ch, ValueFrom::None, "", {}, "",
                 One(StepKind::ListWhole, type)});
    t.push_back({buttons::kTypeSet[i], code::kWrite, Req::TypeWrite, ch, ValueFrom::TypeList, type, {}, "", {}});
  }
  t.push_back({"Command12", code::kAllTemps, Req::AllTempsRead, 0, ValueFrom::None, "", AllChannels("CH"), "",
               AllChannelSteps(StepKind::TenthsFault, "CH", kFirstValueByte)});
  t.push_back({"Command22", code::kAllOffsets, Req::AllOffsetsRead, 0, ValueFrom::None, "", AllChannels("just"), "",
               AllChannelSteps(StepKind::Tenths, "just", kFirstValueByte)});
  t.push_back({"Command19", code::kWrite, Req::AllOffsetsWrite, 0, ValueFrom::AllOffsets, "", {}, "", {}});
  // The block starts at byte 4, which makes each step land on the low byte of its register.
  t.push_back({"Command54", code::kAllTypes, Req::AllTypesRead, 0, ValueFrom::None, "", {}, "",
               AllChannelSteps(StepKind::ListLow, "Array_type_CH", kFirstValueByte + 1)});
  t.push_back({"Command55", code::kWrite, Req::AllTypesWrite, 0, ValueFrom::AllTypes, "", {}, "", {}});

  t.push_back({"Command20", code::kStationAddr, Req::StationRead, 0, ValueFrom::None, "", {"fhGPRSaddr"}, "",
               One(StepKind::Unsigned, "fhGPRSaddr")});
  t.push_back({"Command21", code::kWrite, Req::StationWrite, 0, ValueFrom::StationAddrBox, "fhGPRSaddr", {}, "", {}});
  t.push_back({"Command7", code::kBaud, Req::BaudRead, 0, ValueFrom::None, "", {}, "", One(StepKind::ListLow, "bt")});
  t.push_back({"Command6", code::kWrite, Req::BaudWrite, 0, ValueFrom::ChosenList, "bt", {}, "", {}});
  t.push_back({"Command25", code::kModuleTemp, Req::ModuleTempRead, 0, ValueFrom::None, "", {}, "",
               One(StepKind::TenthsFault, "NtcTemp")});
  t.push_back({"Command58", code::kId, Req::IdRead, 0, ValueFrom::None, "", {"random_ID"}, "",
               One(StepKind::Unsigned, "random_ID")});
  // This read empties the list's selection instead of blanking a text box.
  t.push_back({"Command65", code::kStopBits, Req::StopRead, 0, ValueFrom::None, "", {}, "usart_stop",
               One(StepKind::ListLow, "usart_stop")});
  t.push_back({"Command64", code::kWrite, Req::StopWrite, 0, ValueFrom::ChosenList, "usart_stop", {}, "", {}});
  t.push_back({"Command57", code::kParity, Req::ParityRead, 0, ValueFrom::None, "", {}, "usart_PS",
               One(StepKind::ListLow, "usart_PS")});
  t.push_back({"Command60", code::kWrite, Req::ParityWrite, 0, ValueFrom::ChosenList, "usart_PS", {}, "", {}});
  // The restart writes its own word, so it takes no value from the window.
  t.push_back({"Command59", code::kWrite, Req::Restart, 0, ValueFrom::None, "", {}, "", {}});

  // Must run after every button row, so a register a button already reads gets no second row.
  AddRegisterReads(t);

  // The window's own actions.
  for (const auto& [button, action] : {std::pair{"cmdOpenPort", Action::OpenPort}, {"cmdClosePort", Action::ClosePort},
                                       {"Command1", Action::Detect}, {"Command24", Action::ZeroOffsets},
                                       {"Command56", Action::FirstTypes}, {"Command23", Action::ClearMonitor}})
    t.push_back({button, code::kWrite, Req::Probe, 0, ValueFrom::None, "", {}, "", {}, action});
  return t;
}

}  // namespace

// For example, ("just", 3) gives "just3".
std::string ChannelControl(const char* stem, int channel) { return stem + std::to_string(channel); }

std::span<const CommandSpec> CommandTable() {
  // Built on the first call and kept for the program's life, so the returned span stays valid.
  static const std::vector<CommandSpec> table = MakeTable();
  return table;
}

const CommandSpec* FindCommand(const std::string& button) {
  // Buttonless rows have an empty button, so without this check "" would find them.
  if (button.empty()) return nullptr;  // the reads without a button
  for (const auto& c : CommandTable()) {
    if (c.button == button) return &c;
  }
  return nullptr;
}

// Module-wide requests use channel 0. A read without a button matches too, since its action is
// Send.
const CommandSpec* FindRequest(Module1::Req request, int channel) {
  for (const auto& c : CommandTable()) {
    if (c.action == Action::Send && c.request == request && c.channel == channel) return &c;
  }
  return nullptr;
}

std::span<const DecodeStep> DecodeStepsFor(std::int32_t requestCode) {
  // kWrite is shared by every write and every local action, so no single row stands for it.
  if (requestCode == code::kWrite) return {};
  for (const auto& c : CommandTable()) {
    // Codes from AddRegisterReads are unique. For a code several rows share, the first Send row's
    // steps are used.
    if (c.action == Action::Send && c.requestCode == requestCode) return c.decode;
  }
  return {};
}

}  // namespace tq70
