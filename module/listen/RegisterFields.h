#pragma once
// An exchange heard on the line as the values it carries: a read's registers from its
// reply, a write's from its request. A register of the module's map (protocol/RegisterMap)
// is the module's field and is coded as the module codes it (module/ModuleSettings,
// protocol/Codings); any other register is a plain number.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Language.h"
#include "module/listen/Pairer.h"
#include "protocol/RegisterMap.h"

namespace tq70::listen {

// How a register's value reads: the register map's coding of its row.
using Coding = Module1::Coding;

struct FieldValue {
  std::uint16_t reg = 0;
  std::uint16_t raw = 0;
  // The module's register: its read row (the restart's write row) and channel; nothing for
  // a register the module does not have.
  std::optional<Module1::Req> kind;
  int channel = 0;
  bool written = false;  // carried by a write request, not read back
  Coding coding = Coding::Number;
};

// The module's field at a register address, as a value with no number yet.
FieldValue FieldAt(std::uint16_t reg);
// The values an exchange carries: a 03 read's (when it was answered), a 06 or 10 write's
// (from the request, answered or not). Nothing for other functions and exceptions.
std::vector<FieldValue> ValuesOf(const Exchange& exchange);

// The value as people read it: "25.3", "错误" for a sensor fault, "K", "9600", "NONE",
// "1.0", "-0.5", "1234".
std::string ValueText(const FieldValue& value);
// The field's name: "CH3 温度", "CH3 偏移", "模块温度", "寄存器 100" / "CH3 temperature",
// "CH3 offset", "module temperature", "register 100".
std::string FieldName(const FieldValue& value, Language language);
// "CH3 偏移 → 0.5" for a write, "CH1 温度 25.3" for a read.
std::string FieldText(const FieldValue& value, Language language);

// The number a register's value stands for, in its unit (degrees, bits per second...);
// nothing for a sensor fault or a code without a number.
std::optional<double> NumberOf(const FieldValue& value);

}  // namespace tq70::listen
