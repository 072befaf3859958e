// The commissioning record's rules without a module: the tolerance classes, each
// channel's verdict as found and as left, the module's verdict, the JSON's spellings, the
// page's words, and the names a record may be written under.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "module/CommissioningRecord.h"
#include "module/ModuleSettings.h"
#include "module/RecordVerdicts.h"
#include "protocol/Codings.h"
#include "tests/support/TempDir.h"

namespace tq70::module {
namespace {

using json = nlohmann::json;

// Turns a sensor letter into the numeric type code the record stores; the result of SensorTypeCode
// is dereferenced without a check, so only letters it accepts may be passed.
std::uint16_t Type(char letter) { return static_cast<std::uint16_t>(*Module1::SensorTypeCode(letter)); }

TEST(RecordTolerance, TheClassesOfIec60584FollowTheTypeAndTheTemperature) {
  const Tolerance class1{Tolerance::Kind::Class1, 0}, class2{Tolerance::Kind::Class2, 0};
  // Each case gives a sensor type, a class, a temperature and the expected tolerance; an empty
  // expectation means ToleranceAt must report no tolerance there.
  const struct {
    char type;
    // Held by reference, which works because class1 and class2 outlive the table.
    const Tolerance& rule;
    double degrees;
    std::optional<double> tolerance;
  } cases[] = {
      {'K', class1, 100, 1.5},   {'K', class1, 375, 1.5},  {'K', class1, 500, 2.0},    {'K', class1, 1000, 4.0},
      {'K', class1, 1001, {}},   {'K', class1, -41, {}},   {'K', class2, 100, 2.5},    {'K', class2, 1200, 9.0},
      {'N', class1, 0, 1.5},     {'J', class1, 750, 3.0},  {'J', class2, 751, {}},     {'E', class2, 900, 6.75},
      {'T', class1, 100, 0.5},   {'T', class1, 200, 0.8},  {'T', class2, 100, 1.0},    {'T', class2, 351, {}},
      {'R', class1, 1000, 1.0},  {'S', class1, 1200, 1.3}, {'R', class2, 1000, 2.5},   {'S', class2, -1, {}},
      {'B', class1, 1000, {}},   {'B', class2, 500, {}},   {'B', class2, 1000, 2.5},
  };
  for (const auto& c : cases) {
    // Labels any failure with its case, e.g. "K class1 at 100.000000", since std::to_string prints
    // a double with six decimals.
    SCOPED_TRACE(std::string(1, c.type) + " " + ToleranceKey(c.rule) + " at " + std::to_string(c.degrees));
    const auto tolerance = ToleranceAt(c.rule, Type(c.type), c.degrees);
    // Presence is asserted first, so an absent result is never dereferenced; a mismatch ends the
    // test.
    ASSERT_EQ(tolerance.has_value(), c.tolerance.has_value());
    if (tolerance) {
      // A margin because products such as 0.004 × 500 are not exact in binary.
      EXPECT_NEAR(*tolerance, *c.tolerance, 1e-9);
    }
  }
  // A fixed tolerance ignores type and temperature: type B at 20 °C, which no class covers, still
  // gets 0.3.
  EXPECT_EQ(ToleranceAt({Tolerance::Kind::Fixed, 0.3}, Type('B'), 20), 0.3) << "a fixed value holds everywhere";
}

TEST(RecordTolerance, TheOptionsAndTheSettingsSpellItAsClassOrPlusMinus) {
  // Each pair is the text typed and the key it is kept under; the ±, +- and +/- forms and a bare
  // number all reduce to the number, so "+/-2" becomes "2".
  for (const auto& [text, key] : std::vector<std::pair<std::string, std::string>>{
           {"class1", "class1"}, {"class2", "class2"}, {"±0.5", "0.5"}, {"+-0.25", "0.25"}, {"+/-2", "2"}, {"1.5", "1.5"}}) {
    const auto parsed = ParseTolerance(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(ToleranceKey(*parsed), key) << text;
    EXPECT_EQ(ParseTolerance(ToleranceKey(*parsed))->kind, parsed->kind) << "kept and read back";
  }
  // Refused: an unknown class, a capitalised name, zero, 101, a sign alone, a negative number, a
  // decimal comma and the empty string.
  for (const std::string text : {"class3", "Class1", "±0", "±101", "abc", "", "±", "-1", "1,5"})
    EXPECT_FALSE(ParseTolerance(text)) << text;
  EXPECT_EQ(ToleranceName({Tolerance::Kind::Class1, 0}, Language::Chinese), "IEC 60584-1 1 级");
  EXPECT_EQ(ToleranceName({Tolerance::Kind::Fixed, 0.5}, Language::English), "±0.5 °C");
}

// A bath at 100 °C, class 1 (±1.5 for type K there): what each calibration state makes of
// a channel as found and as left.
CommissioningRecord Calibrated() {
  CommissioningRecord r;
  r.info.id = 1167;
  r.config.types.fill(Type('K'));
  // CH7 is type B, which class 1 leaves without a tolerance, so it is never judged.
  r.config.types[6] = Type('B');  // class 1 gives type B no tolerance
  r.details.tolerance = {Tolerance::Kind::Class1, 0};
  // This date supplies the record number's date and time and is compared with the reference's due
  // date.
  r.date = "2026-12-14T19:28:37+01:00";
  std::array<ChannelCalibration, kChannels> k{};
  const struct {
    CalibrationState state;
    std::optional<double> mean, residual;
    std::int16_t after;
  } states[] = {
      {CalibrationState::Unchanged, 100.2, 0.2, 0}, {CalibrationState::Written, 101.3, 0.0, -13},
      {CalibrationState::Written, 98.0, 0.05, 20},  {CalibrationState::Fault, {}, {}, 0},
      {CalibrationState::Unsettled, 100.4, {}, 0},  {CalibrationState::OutOfRange, 115.0, {}, 0},
      {CalibrationState::Unchanged, 100.0, 0.0, 0}, {CalibrationState::Written, 103.0, {}, -30},
  };
  // Channels are numbered from 1, and every one sat in the same 100.0 °C bath.
  for (std::size_t i = 0; i < kChannels; ++i) {
    k[i].channel = static_cast<int>(i + 1);
    k[i].reference = 100.0;
    k[i].state = states[i].state;
    k[i].mean = states[i].mean;
    k[i].residual = states[i].residual;
    k[i].offsetAfter = states[i].after;
  }
  // offsetAfter of 20 appears on the page as "0 → 2".
  r.calibration = k;
  return r;
}

TEST(RecordVerdicts, EachChannelIsJudgedAsFoundAndAsLeftAgainstItsTolerance) {
  const auto results = JudgeChannels(Calibrated());
  // Error as found is mean − reference; as left it is the residual. CH2 is 1.3 high (pass), CH6 is
  // 15 high (fail), and CH8 is 3.0 high with no residual after its write (fail, then not checked).
  const struct {
    Verdict found, left;
    Unjudged foundWhy, leftWhy;
  } expected[] = {
      {Verdict::Pass, Verdict::Pass, Unjudged::None, Unjudged::None},
      {Verdict::Pass, Verdict::Pass, Unjudged::None, Unjudged::None},
      {Verdict::Fail, Verdict::Pass, Unjudged::None, Unjudged::None},  // 2.0 low: out of class 1, corrected
      {Verdict::NotCalibrated, Verdict::NotCalibrated, Unjudged::SensorFault, Unjudged::SensorFault},
      {Verdict::NotCalibrated, Verdict::NotCalibrated, Unjudged::Unsettled, Unjudged::Unsettled},
      {Verdict::Fail, Verdict::NotCalibrated, Unjudged::None, Unjudged::OutOfRange},
      {Verdict::NotCalibrated, Verdict::NotCalibrated, Unjudged::NoTolerance, Unjudged::NoTolerance},
      {Verdict::Fail, Verdict::NotCalibrated, Unjudged::None, Unjudged::NotChecked},  // the write failed
  };
  for (std::size_t i = 0; i < kChannels; ++i) {
    SCOPED_TRACE("CH" + std::to_string(i + 1));
    EXPECT_EQ(results[i].found, expected[i].found);
    EXPECT_EQ(results[i].left, expected[i].left);
    EXPECT_EQ(results[i].foundWhy, expected[i].foundWhy) << UnjudgedKey(results[i].foundWhy);
    EXPECT_EQ(results[i].leftWhy, expected[i].leftWhy) << UnjudgedKey(results[i].leftWhy);
  }
  // 98.0 − 100.0 = −2.0 as found; 100.0 + 0.05 = 100.05 as left.
  EXPECT_NEAR(*results[2].foundError, -2.0, 1e-9);
  EXPECT_NEAR(*results[2].leftReading, 100.05, 1e-9);
  // The module is its worst channel: failed as found (CH3, CH6, CH8), not calibrated as left.
  EXPECT_EQ(WorstOf(results, true).verdict, Verdict::Fail);
  // Only the 1-based channels that share the worst verdict are listed.
  EXPECT_EQ(WorstOf(results, true).channels, (std::vector<int>{3, 6, 8}));
  EXPECT_EQ(WorstOf(results, false).verdict, Verdict::NotCalibrated);
  // As left, CH1 to CH3 pass, so the worst is NotCalibrated and it covers CH4 to CH8.
  EXPECT_EQ(WorstOf(results, false).channels, (std::vector<int>{4, 5, 6, 7, 8}));

  // Without a calibration nothing is judged: every channel is not in a reference.
  CommissioningRecord plain;
  // A default record has no calibration, so each channel's reason is NotInReference.
  for (const ChannelResult& r : JudgeChannels(plain)) EXPECT_EQ(r.leftWhy, Unjudged::NotInReference);
  EXPECT_EQ(WorstOf(JudgeChannels(plain), false).verdict, Verdict::NotCalibrated);
}

TEST(RecordJson, SpellsTheLineAsProfilesDoAndHoldsTheVerdicts) {
  CommissioningRecord r = Calibrated();
  // Codes 0 and 0 are written as parity "none" and stop 1.
  r.config.parityCode = 0;
  r.config.stopCode = 0;
  r.details.reference = {ReferenceKind::Bath, "Fluke 7103", "B12345", "2026-12-13", 0.05};
  r.details.note = "Kessel \xFC";  // not UTF-8: written with a replacement character, never thrown
  const json j = json::parse(RecordJson(r));
  EXPECT_EQ(j["version"], kRecordVersion);
  // Built from the id padded to five digits, then the record date's day and time, then "-01".
  EXPECT_EQ(j["number"], "ID01167-20261214-192837-01");
  EXPECT_EQ(j["module"]["parity"], "none");
  // The text is compared, so a stop of 1.0 would fail.
  EXPECT_EQ(j["module"]["stop"].dump(), "1") << "a whole number, as profiles and --json write it";
  EXPECT_EQ(j["module"]["baud"], 9600);
  EXPECT_EQ(j["reference"]["kind"], "bath");
  // Due 2026-12-13, while the record is dated 2026-12-14.
  EXPECT_EQ(j["reference"]["due_passed"], true);
  EXPECT_EQ(j["tolerance"]["kind"], "class1");
  EXPECT_EQ(j["channels"][2]["as_found"]["error"], -2.0);
  EXPECT_EQ(j["channels"][2]["as_found"]["verdict"], "fail");
  EXPECT_EQ(j["channels"][2]["as_left"]["verdict"], "pass");
  EXPECT_EQ(j["channels"][3]["as_left"]["reason"], "sensor-fault");
  EXPECT_EQ(j["channels"][2]["tolerance"], 1.5);
  // The top-level verdict is the as-left one; the as-found verdict sits under its own key.
  EXPECT_EQ(j["verdict"], "not-calibrated");
  EXPECT_EQ(j["as_found"]["verdict"], "fail");
  // The invalid byte 0xFC becomes U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(j["note"], "Kessel \xEF\xBF\xBD");
  // Only the output is repaired; the note in the record keeps its raw byte.
  EXPECT_FALSE(IsUtf8(r.details.note));
}

TEST(RecordPage, DatesLinesAndLongTextsAreWrittenForPeople) {
  // The offset is printed as written, and the time is not converted.
  EXPECT_EQ(ReadableDate("2026-12-14T19:28:37+01:00", Language::Chinese), "2026年12月14日 19:28:37 (UTC+01:00)");
  EXPECT_EQ(ReadableDate("2026-12-14T19:28:37-05:30", Language::English), "14 Dec 2026 19:28:37 (UTC-05:30)");
  EXPECT_EQ(LineText(5, 0, 0, Language::Chinese), "9600, 无校验, 1 停止位");
  EXPECT_EQ(LineText(6, 2, 2, Language::English), "19200, even parity, 2 stop bits");
  EXPECT_EQ(PageNumberText(1, 2, Language::Chinese), "第 1 页 共 2 页");

  CommissioningRecord r = Calibrated();
  r.details.note = std::string(2000, 'x');
  r.details.operatorName = "张工";
  const RecordPage page = LayOutRecord(r, Language::Chinese);
  const auto field = [&](const std::string& label) {
    for (const auto& section : page.before)
      for (const auto& [l, v] : section.fields)
        if (l == label) return v;
    return std::string();
  };
  EXPECT_EQ(field("调试人员"), "张工");
  // rfind at position 0 tests for a prefix: kPageTextLimit characters, then an ellipsis and a
  // truncation mark.
  EXPECT_EQ(field("现场 / 备注").rfind(std::string(kPageTextLimit, 'x') + " … [已截断", 0), 0U) << "cut, and marked";
  EXPECT_EQ(field("通讯参数"), "9600, 无校验, 1 停止位");
  // Calibrated sets no reference instrument, so the due date prints as a dash.
  EXPECT_EQ(field("校准有效期至"), "-");
  ASSERT_EQ(page.rows.size(), 8U);
  // Columns: channel, type, reference, mean, error, offset before → after, left reading, left
  // error, tolerance, then the as-found and as-left verdicts.
  EXPECT_EQ(page.rows[2], (std::vector<std::string>{"CH3", "K", "100.0", "98.00", "-2.00", "0 → 2", "100.05", "+0.05",
                                                    "±1.5", "不合格", "合格"}));
  // A faulted channel shows a fault word where its mean would be.
  EXPECT_EQ(page.rows[3][3], "故障");
  EXPECT_EQ(page.rows[3][10], "未校准: 传感器故障");
}

TEST(RecordFiles, ARecordIsWrittenWholeWhereItsJsonIsAnotherFile) {
  test::TempDir dir;
  for (const std::string name : {"r.json", "r.JSON", "r"}) {
    // r.json and r.JSON would be their own JSON file and are refused, so the check ignores case; a
    // bare r is accepted.
    const bool same = name != "r";
    EXPECT_EQ(RecordPathProblem(dir / name).empty(), !same) << name << ": " << RecordPathProblem(dir / name);
  }
  EXPECT_NE(RecordPathProblem(dir / "missing/r.pdf"), "") << "no folder";
  // The folder exists but takes no new file, so the check must try a write rather than only look
  // for the folder.
  EXPECT_NE(RecordPathProblem("/proc/r.pdf"), "") << "a folder that takes no file";
  EXPECT_EQ(RecordPathProblem(dir / "r.pdf"), "");
  // The probe writes a trial file; it must be gone afterwards, leaving the folder empty.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0) << "the trial file is removed";

  std::string why;
  ASSERT_TRUE(SaveRecordFiles({{dir / "r.pdf", "%PDF"}, {dir / "r.json", "{}"}}, why)) << why;
  EXPECT_EQ(test::Slurp(dir / "r.pdf"), "%PDF");
  // The second file's folder is missing, so the whole save fails and why names the failing path.
  EXPECT_FALSE(SaveRecordFiles({{dir / "r.pdf", "new"}, {dir / "missing/r.json", "{}"}}, why));
  EXPECT_NE(why.find("missing/r.json"), std::string::npos) << why;
  // r.pdf still holds its first contents, so no file is replaced unless every file could be begun.
  EXPECT_EQ(test::Slurp(dir / "r.pdf"), "%PDF") << "nothing is renamed before every file is begun";
}

TEST(RecordReference, DueDatesAreDatesOfTheCalendar) {
  // 2000 is a leap year and 1900 is not; only zero-padded YYYY-MM-DD passes.
  for (const std::string good : {"2027-02-28", "2028-02-29", "2000-02-29", "2026-12-31"}) EXPECT_TRUE(IsCalendarDate(good)) << good;
  for (const std::string bad : {"2027-02-29", "1900-02-29", "2026-13-01", "2026-1-01", "26-12-01", "2026/12/01", ""})
    EXPECT_FALSE(IsCalendarDate(bad)) << bad;
  ReferenceInstrument ref;
  ref.due = "2026-12-14";
  // The due day itself counts as still valid, up to its last second in the timestamp's own local
  // time.
  EXPECT_FALSE(DuePassed(ref, "2026-12-14T23:59:59+01:00")) << "due that day: not yet past";
  EXPECT_TRUE(DuePassed(ref, "2026-12-15T00:00:00+01:00"));
  EXPECT_EQ(ParseReferenceKind("dry-block"), ReferenceKind::DryBlock);
  EXPECT_FALSE(ParseReferenceKind("oven"));
  // A ± prefix is accepted, and a negative uncertainty is refused.
  EXPECT_EQ(ParseUncertainty("±0.05"), 0.05);
  EXPECT_FALSE(ParseUncertainty("-1"));
}

}  // namespace
}  // namespace tq70::module
