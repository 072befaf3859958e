/*
 * Builds a module's commissioning record from three reads of the module, and turns its date and
 * identifier into the texts shown for it. It checks where the record's PDF and JSON may go and
 * writes both files. SaveRecordFiles works in two passes: every file's FileReplacement is begun,
 * and only then is any committed.
 */
#include "module/CommissioningRecord.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "module/PathName.h"
#include "module/Profile.h"
#include "protocol/Codings.h"
#include "module/TextFile.h"

namespace tq70::module {
namespace {

// The digits of a time's pieces: "2026-12-14T19:28:37+01:00" -> 2026 12 14 19 28 37 and
// the zone "+01:00"; nothing for another text.
struct DateParts {
  int year, month, day, hour, minute, second;
  std::string zone;
};
// Only the exact 25-character form is taken, and sscanf must fill all seven fields. The zone is at
// most six characters, so it fits the 8-byte buffer with its terminator.
std::optional<DateParts> PartsOf(const std::string& iso) {
  DateParts d{};
  char zone[8] = {};
  if (iso.size() != 25 || std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%6s", &d.year, &d.month, &d.day, &d.hour,
                                      &d.minute, &d.second, zone) != 7)
    return std::nullopt;
  d.zone = zone;
  return d;
}

}  // namespace

CommissioningRecord ReadRecord(ModuleClient& client) {
  CommissioningRecord record;
  record.config = client.ReadConfig();
  record.info = client.ReadInfo();
  record.temps = client.ReadTemps();
  return record;
}

std::string RecordNumber(const CommissioningRecord& r) {
  std::string digits;
  // Only the date and time, the first 19 characters, are used, and only their digits are kept.
  // "2026-12-14T19:28:37+01:00" gives 14 digits and becomes "20261214-192837". Any other count is
  // used as it stands, so an empty date gives "ID01167--01".
  for (const char c : r.date.substr(0, 19))
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() == 14) digits.insert(8, "-");
  char text[64];
  std::snprintf(text, sizeof text, "ID%05u-%s-%02d", static_cast<unsigned>(r.info.id), digits.c_str(), r.sequence);
  return text;
}

std::string ReadableDate(const std::string& isoDate, Language language) {
  const auto d = PartsOf(isoDate);
  if (!d) return isoDate;
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[96];
  if (language == Language::Chinese)
    std::snprintf(text, sizeof text, "%d年%d月%d日 %02d:%02d:%02d (UTC%s)", d->year, d->month, d->day, d->hour,
                  d->minute, d->second, d->zone.c_str());
  else
    std::snprintf(text, sizeof text, "%d %s %d %02d:%02d:%02d (UTC%s)", d->day,
                  kMonths[(d->month >= 1 && d->month <= 12 ? d->month : 1) - 1], d->year, d->hour, d->minute,
                  d->second, d->zone.c_str());
  return text;
}

bool IsUtf8(const std::string& text) {
  // With its default error handler, dump throws type_error on bytes that are not valid UTF-8. The
  // result itself is thrown away.
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

std::string JsonPathBeside(const std::string& pdfPath) {
  const auto dot = pdfPath.find_last_of('.');
  // A dot is taken as the extension only when it lies at or after NameStart. Otherwise ".json" is
  // appended to the whole path.
  if (dot != std::string::npos && dot >= NameStart(pdfPath)) return pdfPath.substr(0, dot) + ".json";
  return pdfPath + ".json";
}

std::string RecordPathProblem(const std::string& pdfPath, Language language) {
  const bool zh = language == Language::Chinese;
  std::string lower = pdfPath;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string json = JsonPathBeside(pdfPath);
  std::error_code error;
  // The first test is true when the path already ends in ".json" in any case: "R.JSON" lowers to
  // "r.json", which maps to itself. The error_code overload makes paths that do not exist yet
  // compare as not equivalent instead of throwing.
  if (lower == JsonPathBeside(lower) || std::filesystem::equivalent(pdfPath, json, error))
    return zh ? "JSON 记录与它同名，会是同一个文件: 请以 .pdf 为记录命名"
              : "its JSON record would be the same file: give the record a name ending in .pdf";
  // A file made and removed beside it: the folder takes the record, before anything is sent.
  std::string why;
  if (FileReplacement probe(pdfPath, language); !probe.Begin(why)) return why;
  return {};
}

bool SaveRecordFiles(const std::vector<std::pair<std::string, std::string>>& files, std::string& why,
                     Language language) {
  // Every file is begun before any is committed. A folder that refuses any one of them stops the
  // save before a single file is replaced.
  std::vector<std::unique_ptr<FileReplacement>> begun;
  for (const auto& [path, bytes] : files) {
    begun.push_back(std::make_unique<FileReplacement>(path, language));
    if (!begun.back()->Begin(why)) {
      why = path + ": " + why;
      return false;
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!begun[i]->Commit(files[i].second, why)) {
      why = files[i].first + ": " + why;
      return false;
    }
  return true;
}

}  // namespace tq70::module
