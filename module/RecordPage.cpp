// The commissioning record laid out as the pages show it, in the face's language.
#include <cstdio>

#include "module/CommissioningRecord.h"
#include "module/ModuleSettings.h"
#include "module/RecordVerdicts.h"

namespace tq70::module {
namespace {

std::string L(Language language, const char* english, const char* chinese) {
  return language == Language::Chinese ? chinese : english;
}

std::string Number(std::optional<double> value, const char* format) {
  // An absent value is shown as "-". A formatted value longer than 31 characters would be cut by
  // `snprintf`.
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, *value);
  return text;
}

// A name or note as a page shows it: at most kPageTextLimit characters, the cut marked.
std::string Shown(const std::string& text, Language language) {
  // An empty text is shown as "-" instead of a blank cell.
  if (text.empty()) return "-";
  std::size_t characters = 0, end = 0;
  // Characters are counted at their lead bytes. With a limit of 3, "abcde" breaks at byte 3, which
  // is the start of the 4th character, and keeps "abc". A text of exactly the limit runs to the
  // end and is returned whole.
  for (; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) continue;  // inside a character
    if (characters++ == kPageTextLimit) break;
  }
  if (end >= text.size()) return text;
  return text.substr(0, end) + L(language, " … [cut: the JSON record holds the whole text]", " … [已截断: 全文见 JSON 记录]");
}

std::string VerdictCell(Verdict verdict, Unjudged why, Language language) {
  std::string cell = VerdictName(verdict, language);
  // The reason is appended after a colon only when the verdict has one.
  if (why != Unjudged::None) cell += ": " + UnjudgedName(why, language);
  return cell;
}

// "不合格 (CH5)", "合格".
std::string ModuleVerdictText(const ModuleVerdict& v, Language language) {
  std::string text = VerdictName(v.verdict, language);
  if (v.channels.empty()) return text;
  text += " (";
  // The listed channels follow the verdict in brackets, for example "(CH2, CH5)"; with no channels
  // the verdict stands alone.
  for (std::size_t i = 0; i < v.channels.size(); ++i) text += (i ? ", CH" : "CH") + std::to_string(v.channels[i]);
  return text + ")";
}

RecordSection Heading(Language language, const CommissioningRecord& r) {
  RecordSection s{L(language, "Record", "记录"), {}};
  s.fields = {{L(language, "Record number", "记录编号"), RecordNumber(r)},
              {L(language, "Date", "日期"), ReadableDate(r.date, language)},
              {L(language, "Commissioned by", "调试人员"), Shown(r.details.operatorName, language)},
              {L(language, "Site / note", "现场 / 备注"), Shown(r.details.note, language)}};
  return s;
}

RecordSection ModuleFields(Language language, const CommissioningRecord& r) {
  std::string types;
  for (const std::uint16_t type : r.config.types) types += (types.empty() ? "" : " ") + TypeText(type);
  RecordSection s{L(language, "Module", "模块"), {}};
  s.fields = {{L(language, "Module identifier", "模块ID"), std::to_string(r.info.id)},
              {L(language, "Station address", "站地址"), std::to_string(r.config.station)},
              {L(language, "Line", "通讯参数"), LineText(r.config.baudCode, r.config.parityCode, r.config.stopCode, language)},
              {L(language, "Module temperature", "模块温度"), Number(Degrees(r.info.moduleTemp, true), "%.1f °C")},
              {L(language, "Types CH1-CH8", "热电偶类型 CH1-CH8"), types}};
  return s;
}

RecordSection ReferenceFields(Language language, const CommissioningRecord& r) {
  const ReferenceInstrument& ref = r.details.reference;
  std::string due = ref.due.empty() ? "-" : ref.due;
  // Due dates are compared with the record's date, so a reprint later does not change the mark.
  if (DuePassed(ref, r.date)) due += L(language, "  (PAST DUE on the day of this record)", "  (本记录日期时已过期)");
  RecordSection s{L(language, "Reference", "参考"), {}};
  s.fields = {{L(language, "Kind", "参考类型"), ReferenceKindName(ref.kind, language)},
              {L(language, "Instrument", "参考仪器"), Shown(ref.name, language)},
              {L(language, "Serial number", "序列号"), Shown(ref.serial, language)},
              {L(language, "Calibration due", "校准有效期至"), due},
              {L(language, "Uncertainty", "不确定度"), Number(ref.uncertainty, "±%.3g °C")},
              {L(language, "Tolerance", "允差"), ToleranceName(r.details.tolerance, language)}};
  return s;
}

std::vector<std::string> Row(const CommissioningRecord& r, const ChannelResult& c, Language language) {
  const auto i = static_cast<std::size_t>(c.channel - 1);
  // A sensor fault is shown either when the verdict reason says so, or when there is no reference
  // and the raw reading equals the module's fault value.
  const bool fault = c.foundWhy == Unjudged::SensorFault || (!c.reference && r.temps[i] == Module1::FaultValue);
  const std::string found = fault ? L(language, "fault", "故障")
                                  : Number(c.foundReading, c.reference ? "%.2f" : "%.1f");
  std::string offsets = OffsetText(c.offsetBefore);
  // The offset is shown as "before → after" only when calibration changed it.
  if (c.offsetAfter != c.offsetBefore) offsets += " → " + OffsetText(c.offsetAfter);
  return {"CH" + std::to_string(c.channel),
          TypeText(r.config.types[i]),
          Number(c.reference, "%.1f"),
          found,
          Number(c.foundError, "%+.2f"),
          offsets,
          Number(c.leftReading, "%.2f"),
          Number(c.leftError, "%+.2f"),
          Number(c.tolerance, "±%.3g"),
          VerdictCell(c.found, c.foundWhy, language),
          VerdictCell(c.left, c.leftWhy, language)};
}

}  // namespace

RecordPage LayOutRecord(const CommissioningRecord& r, Language language) {
  RecordPage page;
  page.language = language;
  page.title = L(language, "TQ70 commissioning record", "TQ70 调试记录");
  page.number = L(language, "Record number ", "记录编号 ") + RecordNumber(r);
  page.before = {Heading(language, r), ModuleFields(language, r), ReferenceFields(language, r)};
  // A "\n" in a header starts its second line.
  page.header = {L(language, "Ch.", "通道"),
                 L(language, "Type", "类型"),
                 L(language, "Ref.\n(°C)", "参考\n(°C)"),
                 L(language, "As found\n(°C)", "校准前读数\n(°C)"),
                 L(language, "Error found\n(°C)", "校准前误差\n(°C)"),
                 L(language, "Offset\n(°C)", "偏移值\n(°C)"),
                 L(language, "As left\n(°C)", "校准后读数\n(°C)"),
                 L(language, "Error left\n(°C)", "校准后误差\n(°C)"),
                 L(language, "Tol.\n(°C)", "允差\n(°C)"),
                 L(language, "Verdict as found", "校准前判定"),
                 L(language, "Verdict as left", "校准后判定")};
  // There are eleven weights, one for each header cell and each row cell, and they sum to 100.
  page.columnWeights = {5, 5, 6, 9, 9, 10, 9, 9, 6, 16, 16};
  const auto results = JudgeChannels(r);
  for (const ChannelResult& c : results) page.rows.push_back(Row(r, c, language));
  RecordSection verdict{L(language, "Verdict", "判定"), {}};
  verdict.fields = {
      {L(language, "Module as left", "模块 (校准后)"), ModuleVerdictText(WorstOf(results, false), language)},
      {L(language, "Module as found", "模块 (校准前)"), ModuleVerdictText(WorstOf(results, true), language)}};
  // Without calibration the page states this explicitly, so empty reference columns are not
  // mistaken for missing data.
  if (!r.calibration)
    verdict.fields.emplace_back(L(language, "Calibration", "校准"),
                                L(language, "none in this record: no channel was compared with a reference",
                                  "本记录无校准: 各通道未与参考比对"));
  page.after = {verdict};
  page.signatures = {L(language, "Technician's signature", "调试人员签字"), L(language, "Reviewer's signature", "审核人员签字")};
  page.dateLabel = L(language, "Date", "日期");
  page.footer = r.tool;
  return page;
}

std::string PageNumberText(int page, int pages, Language language) {
  // Page numbers are shown in the face's language, for example "Page 2 of 3".
  return language == Language::Chinese ? "第 " + std::to_string(page) + " 页 共 " + std::to_string(pages) + " 页"
                                       : "Page " + std::to_string(page) + " of " + std::to_string(pages);
}

}  // namespace tq70::module
