// The commissioning record as JSON (docs/record.md): the module's settings spelled as in
// profiles and tq70ctl --json, each channel as found and as left with its verdict.
#include <cmath>
#include <nlohmann/json.hpp>

#include "module/CommissioningRecord.h"
#include "module/RecordVerdicts.h"
#include "module/SettingJson.h"

namespace tq70::module {
namespace {

using json = nlohmann::ordered_json;

json Rounded(std::optional<double> value, int decimals) {
  if (!value) return nullptr;
  const double scale = std::pow(10.0, decimals);
  // Example: 21.456 with 2 decimals is scaled to 2145.6, rounded to 2146 and scaled back to 21.46.
  // An absent value is written as JSON null.
  return std::round(*value * scale) / scale;
}

// A verdict with a reason has the reason's key; one without has null.
json Why(Unjudged why) { return why == Unjudged::None ? json(nullptr) : json(UnjudgedKey(why)); }

json ReferenceJson(const ReferenceInstrument& ref, const std::string& date) {
  // An unstated kind and an empty due date become null. `due_passed` is judged against the
  // record's own date, not the day of writing.
  return {{"kind", ref.kind == ReferenceKind::NotSaid ? json(nullptr) : json(ReferenceKindKey(ref.kind))},
          {"name", ref.name},
          {"serial", ref.serial},
          {"due", ref.due.empty() ? json(nullptr) : json(ref.due)},
          {"due_passed", DuePassed(ref, date)},
          {"uncertainty", Rounded(ref.uncertainty, 3)}};
}

json ToleranceJson(const Tolerance& t) {
  // Only a fixed tolerance carries degrees; other kinds are written as their key alone.
  if (t.kind == Tolerance::Kind::Fixed) return {{"kind", "fixed"}, {"degrees", t.fixed}};
  return {{"kind", ToleranceKey(t)}};
}

json ChannelJson(const CommissioningRecord& r, const ChannelResult& result) {
  const auto i = static_cast<std::size_t>(result.channel - 1);
  // Stored offsets are tenths of a degree and are divided by 10 here. Readings and errors are
  // rounded to two decimals.
  json c{{"channel", result.channel},
         {"type", TypeText(r.config.types[i])},
         {"offset", DegreesJson(r.config.offsets[i], false)},
         {"reading", DegreesJson(r.temps[i], true)},
         {"reference", Rounded(result.reference, 2)},
         {"tolerance", Rounded(result.tolerance, 2)},
         {"as_found",
          {{"reading", Rounded(result.foundReading, 2)},
           {"error", Rounded(result.foundError, 2)},
           {"offset", result.offsetBefore / 10.0},
           {"verdict", VerdictKey(result.found)},
           {"reason", Why(result.foundWhy)}}},
         {"as_left",
          {{"reading", Rounded(result.leftReading, 2)},
           {"error", Rounded(result.leftError, 2)},
           {"offset", result.offsetAfter / 10.0},
           {"verdict", VerdictKey(result.left)},
           {"reason", Why(result.leftWhy)}}}};
  // The calibration block appears only when the record was calibrated and this channel had a
  // reference.
  if (r.calibration && (*r.calibration)[i].reference) {
    const ChannelCalibration& k = (*r.calibration)[i];
    c["calibration"] = {{"reference", Rounded(k.reference, 2)},
                        {"mean", Rounded(k.mean, 2)},
                        {"spread", Rounded(k.spread, 2)},
                        {"offset_before", k.offsetBefore / 10.0},
                        {"offset_after", k.offsetAfter / 10.0},
                        {"residual", Rounded(k.residual, 2)},
                        {"state", StateName(k.state)}};
  }
  return c;
}

json VerdictJson(const ModuleVerdict& v) { return {{"verdict", VerdictKey(v.verdict)}, {"channels", v.channels}}; }

}  // namespace

std::string RecordJson(const CommissioningRecord& r) {
  const auto results = JudgeChannels(r);
  json channels = json::array();
  for (const ChannelResult& result : results) channels.push_back(ChannelJson(r, result));
  json types = json::array();
  for (const std::uint16_t type : r.config.types) types.push_back(TypeText(type));
  // As-found and as-left each carry the worst channel verdict and the channels it applies to. The
  // top-level verdict is the as-left one.
  const json record{{"format", "tq70-record"},
                    {"version", kRecordVersion},
                    {"number", RecordNumber(r)},
                    {"date", r.date},
                    {"operator", r.details.operatorName},
                    {"note", r.details.note},
                    {"module",
                     {{"id", r.info.id},
                      {"station", r.config.station},
                      {"baud", BaudJson(r.config.baudCode)},
                      {"parity", ParityJson(r.config.parityCode)},
                      {"stop", StopJson(r.config.stopCode)},
                      {"module_temp", DegreesJson(r.info.moduleTemp, true)},
                      {"types", types}}},
                    {"reference", ReferenceJson(r.details.reference, r.date)},
                    {"tolerance", ToleranceJson(r.details.tolerance)},
                    {"channels", channels},
                    {"calibrated", r.calibration.has_value()},
                    {"as_found", VerdictJson(WorstOf(results, true))},
                    {"as_left", VerdictJson(WorstOf(results, false))},
                    {"verdict", VerdictKey(WorstOf(results, false).verdict)},
                    {"tool", r.tool}};
  // A text that is not UTF-8 (the faces refuse one) is written with replacement characters.
  return record.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace tq70::module
