/*
 * Builds the English and Chinese texts for registers, transaction subjects and Modbus exception
 * codes from the request kinds and acts they carry as data. RegisterName joins the wording from
 * NamesOf with a channel suffix chosen by IsBlock or IsPerChannel, and SubjectName puts an act's
 * wording in front of that.
 */
#include "module/Wording.h"

#include "protocol/ReplyFrame.h"

namespace tq70::module {
namespace {

using Module1::Req;

// One register's wording in both languages, each a string literal.
struct Names {
  const char* english;
  const char* chinese;
};

// The register a request row reads or writes; `perChannel` rows get " CHn" after it,
// block rows " CH1-CH8".
Names NamesOf(Req kind) {
  // The switch has no default: a value outside the listed kinds falls through to the generic name
  // after it.
  switch (kind) {
    case Req::TempRead: return {"the temperature", "温度"};
    case Req::AllTempsRead: return {"the temperatures", "温度"};
    case Req::OffsetRead:
    case Req::OffsetWrite: return {"the offset", "偏移值"};
    case Req::AllOffsetsRead:
    case Req::AllOffsetsWrite: return {"the offsets", "偏移值"};
    case Req::TypeRead:
    case Req::TypeWrite: return {"the type", "传感器类型"};
    case Req::AllTypesRead:
    case Req::AllTypesWrite: return {"the types", "传感器类型"};
    case Req::StationRead:
    case Req::StationWrite: return {"the station address", "站地址"};
    case Req::BaudRead:
    case Req::BaudWrite: return {"the baud rate", "波特率"};
    case Req::ModuleTempRead: return {"the module temperature", "模块温度"};
    case Req::IdRead: return {"the identifier", "ID"};
    case Req::StopRead:
    case Req::StopWrite: return {"the stop bits", "停止位"};
    case Req::ParityRead:
    case Req::ParityWrite: return {"the parity", "校验"};
    case Req::Restart: return {"the restart code", "重启码"};
    case Req::Probe: return {"the probe", "查找帧"};
  }
  return {"a register", "寄存器"};
}

bool IsBlock(Req kind) {
  // Kinds covering all eight channels at once; they get " CH1-CH8" whatever `channel` is.
  return kind == Req::AllTempsRead || kind == Req::AllOffsetsRead || kind == Req::AllOffsetsWrite ||
         kind == Req::AllTypesRead || kind == Req::AllTypesWrite;
}

bool IsPerChannel(Req kind) {
  return kind == Req::TempRead || kind == Req::OffsetRead || kind == Req::OffsetWrite || kind == Req::TypeRead ||
         kind == Req::TypeWrite;
}

}  // namespace

std::string RegisterName(Req kind, int channel, Language language) {
  const Names names = NamesOf(kind);
  std::string text = language == Language::Chinese ? names.chinese : names.english;
  if (IsBlock(kind)) text += " CH1-CH8";
  // The two sets share no kind, so at most one suffix is added. OffsetWrite with channel 3 gives
  // "the offset CH3"; for a kind in neither set `channel` is ignored.
  if (IsPerChannel(kind)) text += " CH" + std::to_string(channel);
  return text;
}

std::string SubjectName(const Subject& s, Language language) {
  const bool zh = language == Language::Chinese;
  switch (s.act) {
    // The Chinese verb joins the register name with no space, as in "读取偏移值 CH3".
    case Subject::Act::Read: return (zh ? "读取" : "the read of ") + RegisterName(s.reg, s.channel, language);
    case Subject::Act::Write: return (zh ? "写入" : "the write of ") + RegisterName(s.reg, s.channel, language);
    case Subject::Act::Restart: return zh ? "重启模块" : "the restart";
    case Subject::Act::NewSettings: return zh ? "串口改用新设置" : "the move to the new settings";
    case Subject::Act::Check: return zh ? "按新设置核对" : "the check at the new settings";
  }
  // Reached only for an act value outside the enumerators.
  return {};
}

std::string MayHaveBeenWritten(Language language) {
  return language == Language::Chinese ? "未知: 可能已写入" : "unknown: may have been written";
}

std::string ExceptionName(std::uint8_t code, Language language) {
  for (const auto& name : Module1::kExceptionNames)
    if (name.code == code) return language == Language::Chinese ? name.chinese : name.english;
  // An unlisted code reads "exception 7" in English but is empty in Chinese.
  return language == Language::Chinese ? "" : "exception " + std::to_string(code);
}

}  // namespace tq70::module
