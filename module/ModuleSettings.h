#pragma once
// The module's own settings as values: what a station, rate, parity, stop bits, offset or
// sensor type given by an operator is as its register's code (or why it is none), and the
// write that stores codes, for one register, one channel or all eight. The window, the
// profiles and tq70ctl parse and compose here; each adds only its own words.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "module/Module.h"
#include "protocol/Codings.h"
#include "protocol/RegisterMap.h"

namespace tq70::module {

enum class Setting { Station, Baud, Parity, Stop, Offset, Type };

// Why a value is not one the setting takes.
enum class SettingFault {
  None,
  NotANumber,     // station, baud, offset: the text is not a number of the setting's kind
  OutOfRange,     // station: not 1..247; offset: beyond a signed 16-bit count of tenths
  NotModuleRate,  // baud: not a rate of the module
  PortCannotRun,  // baud: a rate of the module the PC's serial port cannot run at
  NotKey,         // parity, stop bits, type: not one of the setting's keys
};

struct SettingCode {
  std::uint16_t code = 0;  // the register's value
  SettingFault fault = SettingFault::None;
  explicit operator bool() const { return fault == SettingFault::None; }
};

// The keys of the coded settings, position = code: "none" "odd" "even", "1" "1.5" "2".
inline constexpr const char* kParityKeys[] = {"none", "odd", "even"};
inline constexpr const char* kStopKeys[] = {"1", "1.5", "2"};

// A setting's value as text, the setting's own rule:
//  - Station: a whole number in decimal ("-5" parses, "+5" and "1.0" do not), 1..247;
//  - Baud: a whole number, one of the module's rates the PC's port also runs at;
//  - Parity: "none", "odd" or "even" (as written: callers lower the case they accept);
//  - Stop: "1", "1.0", "1.5", "2" or "2.0";
//  - Offset: degrees as the offset box reads them (Module1::ParseDecimal), to tenths
//    rounded half to even; the code is the tenths' 16-bit two's complement;
//  - Type: one letter of K J R S T E B N, either case.
SettingCode ParseSetting(Setting setting, std::string_view text);
// The same for numbers already read: a station address, a rate in bits per second, and a
// sensor type's code (a list's position: -1, nothing chosen, is no type and never sent).
SettingCode StationCode(long long station);
SettingCode BaudCode(long long rate);
SettingCode TypeCode(long long code);

// The module's rates in bits per second, in code order, joined by `separator`; with
// `withoutUnchosen`, without 43000 (the window's list never rests on it).
std::string ModuleRateList(std::string_view separator, bool withoutUnchosen);

// The word a write of the setting carries for a code: the code itself for a station or an
// offset; for a coded setting its low byte, the register's high byte being 0 (0xFFFF goes
// out as 0x00FF).
std::uint16_t WordOf(Setting setting, std::uint16_t code);
// The word of a code register's write: the code's low byte (a list's position).
std::uint16_t CodeWord(std::uint16_t code);

// One write, with the read that checks it and the words that read must give back.
struct SettingWrite {
  Module1::Req write = Module1::Req::Probe;
  int channel = 0;                   // 1..8 for one channel's register, 0 otherwise
  std::vector<std::uint16_t> words;  // what the write carries
  Module1::Req read = Module1::Req::Probe;
  std::vector<std::uint16_t> expected;
};

// The write of one module register (channel 0) or of one channel's offset or type.
SettingWrite WriteOf(Setting setting, std::uint16_t code, int channel = 0);
// The block write of all eight offsets or types, CH1 first.
SettingWrite WriteOfAll(Setting setting, std::span<const std::uint16_t, kChannels> codes);

// Values as people read them: "K", "9600", "NONE", "1.0", "-0.5"; a code outside a list
// as "?12", the same in either language.
std::string TypeText(std::uint16_t code);
std::string BaudText(std::uint16_t code);
std::string ParityText(std::uint16_t code);
std::string StopText(std::uint16_t code);
std::string OffsetText(std::int16_t tenths);
// The module's line as the port panel says it: "9600, 无校验, 1 停止位" / "9600, no parity, 1 stop bit".
std::string LineText(std::uint16_t baudCode, std::uint16_t parityCode, std::uint16_t stopCode, Language language);
// A register's value as people read it, by the register's coding: "25.3" or "错误" (a
// temperature), "-0.5", "K", "9600", "NONE", "1.0", "300".
std::string ValueText(Module1::Coding coding, std::uint16_t word);

// A number of degrees as the offset registers code it: the codings' rounding and range.
std::optional<std::int16_t> OffsetTenths(std::string_view degreesText, Module1::NumberError* error = nullptr);

}  // namespace tq70::module
