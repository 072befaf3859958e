#include "module/CommissioningRecord.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "module/Profile.h"
#include "protocol/Codings.h"

namespace tq70::module {
namespace {

using json = nlohmann::ordered_json;

json Tenths(std::int16_t tenths, bool faultMarker) {
  const auto degrees = Degrees(tenths, faultMarker);
  return degrees ? json(*degrees) : json(nullptr);
}

json Rounded(std::optional<double> value, int decimals) {
  if (!value) return nullptr;
  const double scale = std::pow(10.0, decimals);
  return std::round(*value * scale) / scale;
}

std::string Text(std::optional<double> value, int decimals) {
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  return text;
}

std::string L(Language language, const char* english, const char* chinese) {
  return language == Language::Chinese ? chinese : english;
}

// Why a channel has no residual, in the page's language.
std::string StateWords(CalibrationState state, Language language) {
  switch (state) {
    case CalibrationState::Fault: return L(language, "fault", "传感器故障");
    case CalibrationState::Unsettled: return L(language, "unsettled", "未稳定");
    case CalibrationState::OutOfRange: return L(language, "out-of-range", "超出范围");
    default: return L(language, StateName(state), "-");
  }
}

}  // namespace

CommissioningRecord ReadRecord(ModuleClient& client) {
  CommissioningRecord record;
  record.config = client.ReadConfig();
  record.info = client.ReadInfo();
  record.temps = client.ReadTemps();
  return record;
}

std::string RecordJson(const CommissioningRecord& r) {
  json channels = json::array();
  for (int ch = 1; ch <= kChannels; ++ch) {
    const auto i = static_cast<std::size_t>(ch - 1);
    json c{{"channel", ch},
           {"type", TypeText(r.config.types[i])},
           {"offset", Tenths(r.config.offsets[i], false)},
           {"reading", Tenths(r.temps[i], true)}};
    if (r.calibration && (*r.calibration)[i].reference) {
      const ChannelCalibration& k = (*r.calibration)[i];
      c["calibration"] = {{"reference", Rounded(k.reference, 2)},
                          {"mean", Rounded(k.mean, 2)},
                          {"offset_before", k.offsetBefore / 10.0},
                          {"offset_after", k.offsetAfter / 10.0},
                          {"residual", Rounded(k.residual, 2)},
                          {"state", StateName(k.state)}};
    }
    channels.push_back(c);
  }
  const json record{{"format", "tq70-record"},
                    {"version", 1},
                    {"module",
                     {{"id", r.info.id},
                      {"station", r.config.station},
                      {"baud", Module1::ModuleBaudRate(r.config.baudCode) != 0
                                   ? json(Module1::ModuleBaudRate(r.config.baudCode))
                                   : json(nullptr)},
                      {"parity", ParityText(r.config.parityCode)},
                      {"stop", StopText(r.config.stopCode)},
                      {"module_temp", Tenths(r.info.moduleTemp, true)}}},
                    {"channels", channels},
                    {"calibrated", r.calibration.has_value()},
                    {"operator", r.operatorName},
                    {"note", r.note},
                    {"date", r.date},
                    {"tool", r.tool}};
  // A text that is not UTF-8 (the faces refuse one) is written with replacement characters.
  return record.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

RecordPage LayOutRecord(const CommissioningRecord& r, Language language) {
  RecordPage page;
  page.title = L(language, "TQ70 commissioning record", "TQ70 调试记录");
  const auto field = [&](const char* english, const char* chinese, std::string value) {
    page.fields.emplace_back(L(language, english, chinese), std::move(value));
  };
  field("Module identifier", "模块ID", std::to_string(r.info.id));
  field("Station address", "站地址", std::to_string(r.config.station));
  field("Line", "通讯参数",
        BaudText(r.config.baudCode) + " " + ParityText(r.config.parityCode) + " " + L(language, "stop bits ", "停止位 ") +
            StopText(r.config.stopCode));
  field("Module temperature", "模块温度", Text(Degrees(r.info.moduleTemp, true), 1));
  field("Commissioned by", "调试人员", r.operatorName.empty() ? "-" : r.operatorName);
  field("Date", "日期", r.date);
  if (!r.note.empty()) field("Note", "备注", r.note);

  page.header = {L(language, "Channel", "通道"),      L(language, "Type", "类型"),
                 L(language, "Offset", "偏移值"),     L(language, "Reading", "读数"),
                 L(language, "Reference", "参考温度"), L(language, "Before", "校准前"),
                 L(language, "After", "校准后"),       L(language, "Residual", "残差")};
  for (int ch = 1; ch <= kChannels; ++ch) {
    const auto i = static_cast<std::size_t>(ch - 1);
    std::vector<std::string> row{"CH" + std::to_string(ch), TypeText(r.config.types[i]),
                                 OffsetText(r.config.offsets[i]),
                                 r.temps[i] == Module1::FaultValue ? L(language, "fault", "错误")
                                                                   : Text(Degrees(r.temps[i], true), 1)};
    const ChannelCalibration* k = r.calibration ? &(*r.calibration)[i] : nullptr;
    if (k != nullptr && k->reference) {
      row.push_back(Text(k->reference, 1));
      row.push_back(OffsetText(k->offsetBefore));
      row.push_back(OffsetText(k->offsetAfter));
      row.push_back(k->residual ? Text(k->residual, 2) : StateWords(k->state, language));
    } else {
      row.insert(row.end(), {"-", "-", "-", "-"});
    }
    page.rows.push_back(std::move(row));
  }
  page.footer = r.tool + "  " + r.date;
  return page;
}

bool IsUtf8(const std::string& text) {
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

std::string JsonPathBeside(const std::string& pdfPath) {
  const auto slash = pdfPath.find_last_of('/');
  const auto dot = pdfPath.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return pdfPath.substr(0, dot) + ".json";
  return pdfPath + ".json";
}

}  // namespace tq70::module
