#include "console/Commands.h"

#include "console/ChannelButtons.h"

namespace tq70 {
namespace {

using Module1::Req;

std::string Nth(const char* stem, int i) { return stem + std::to_string(i); }

std::vector<std::string> AllEight(const char* stem) {
  std::vector<std::string> v;
  for (int i = 1; i <= 8; ++i) v.push_back(Nth(stem, i));
  return v;
}

std::vector<CommandSpec> MakeTable() {
  std::vector<CommandSpec> t;
  for (int i = 0; i < 8; ++i) {
    const int ch = i + 1;
    t.push_back({buttons::kTempRead[i], buttons::kTempReadCode[i], Req::TempRead, ch, ValueFrom::None, "",
                 {Nth("CH", ch)}, ""});
    t.push_back({buttons::kOffsetRead[i], 30 + ch, Req::OffsetRead, ch, ValueFrom::None, "", {Nth("just", ch)}, ""});
    t.push_back({buttons::kOffsetSet[i], 0, Req::OffsetWrite, ch, ValueFrom::OffsetBox, Nth("just", ch), {}, ""});
    t.push_back({buttons::kTypeRead[i], 19 + ch, Req::TypeRead, ch, ValueFrom::None, "", {}, ""});
    t.push_back({buttons::kTypeSet[i], 0, Req::TypeWrite, ch, ValueFrom::TypeList, Nth("Array_type_CH", ch), {}, ""});
  }
  t.push_back({"Command12", 6, Req::AllTempsRead, 0, ValueFrom::None, "", AllEight("CH"), ""});
  t.push_back({"Command22", 39, Req::AllOffsetsRead, 0, ValueFrom::None, "", AllEight("just"), ""});
  t.push_back({"Command19", 0, Req::AllOffsetsWrite, 0, ValueFrom::AllOffsets, "", {}, ""});
  t.push_back({"Command54", 28, Req::AllTypesRead, 0, ValueFrom::None, "", {}, ""});
  t.push_back({"Command55", 0, Req::AllTypesWrite, 0, ValueFrom::AllTypes, "", {}, ""});

  t.push_back({"Command20", 9, Req::StationRead, 0, ValueFrom::None, "", {"fhGPRSaddr"}, ""});
  t.push_back({"Command21", 0, Req::StationWrite, 0, ValueFrom::StationAddrBox, "fhGPRSaddr", {}, ""});
  t.push_back({"Command7", 10, Req::BaudRead, 0, ValueFrom::None, "", {}, ""});
  t.push_back({"Command6", 0, Req::BaudWrite, 0, ValueFrom::ChosenList, "bt", {}, ""});
  t.push_back({"Command25", 8, Req::ModuleTempRead, 0, ValueFrom::None, "", {}, ""});
  t.push_back({"Command58", 15, Req::IdRead, 0, ValueFrom::None, "", {"random_ID"}, ""});
  t.push_back({"Command65", 50, Req::StopRead, 0, ValueFrom::None, "", {}, "usart_stop"});
  t.push_back({"Command64", 0, Req::StopWrite, 0, ValueFrom::ChosenList, "usart_stop", {}, ""});
  t.push_back({"Command57", 51, Req::ParityRead, 0, ValueFrom::None, "", {}, "usart_PS"});
  t.push_back({"Command60", 0, Req::ParityWrite, 0, ValueFrom::ChosenList, "usart_PS", {}, ""});
  t.push_back({"Command59", 0, Req::Restart, 0, ValueFrom::None, "", {}, ""});
  return t;
}

}  // namespace

std::span<const CommandSpec> CommandTable() {
  static const std::vector<CommandSpec> table = MakeTable();
  return table;
}

const CommandSpec* FindCommand(const std::string& button) {
  for (const auto& c : CommandTable()) {
    if (c.button == button) return &c;
  }
  return nullptr;
}

}  // namespace tq70
