#pragma once
// What the module library says about its work, in the language of the program using it:
// tq70ctl speaks English, the console's window Chinese. Transactions, plan steps and
// failures carry what they are about as data; the texts are made here.
#include <cstdint>
#include <string>

#include "core/Language.h"
#include "protocol/RegisterMap.h"

namespace tq70::module {

using tq70::Language;

// What one transaction or plan step is about.
struct Subject {
  enum class Act {
    Read,         // reads `reg`
    Write,        // writes `reg` (its read-back included)
    Restart,      // the restart code
    NewSettings,  // moving the port to the module's new line settings
    Check,        // reading the whole configuration back at the new settings
  };
  Act act = Act::Read;
  Module1::Req reg = Module1::Req::Probe;
  int channel = 0;
  bool operator==(const Subject&) const = default;
};

// "the offset CH3", "the offsets CH1-CH8", "the baud rate" / "偏移值 CH3", "波特率".
std::string RegisterName(Module1::Req kind, int channel, Language language = Language::English);
// "the read of the offset CH3", "the restart" / "读取偏移值 CH3", "重启模块".
std::string SubjectName(const Subject& subject, Language language = Language::English);
// A Modbus exception code: "illegal data value" / "非法数据值"; empty for a code without a name.
std::string ExceptionName(std::uint8_t code, Language language = Language::English);

}  // namespace tq70::module
