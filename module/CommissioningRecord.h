#pragma once
// The commissioning record of one module: who it is (identifier, station), how it is set
// (line, types, offsets), how it read, the calibration when one ran, the reference it was
// compared with and the tolerance it is judged by, who commissioned it, where and when.
// The same content goes to JSON for machines (RecordJson) and, laid out as text in the
// face's language (LayOutRecord), to a PDF for people (drawn by record/).
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "module/Calibration.h"
#include "module/Module.h"
#include "module/ReferenceInstrument.h"
#include "module/Tolerance.h"
#include "module/Wording.h"

namespace tq70::module {

inline constexpr int kRecordVersion = 2;

// What the technician gives (and the windows remember): who, where, against what.
struct RecordDetails {
  std::string operatorName;
  std::string note;  // the site or cabinet, and anything else
  ReferenceInstrument reference;
  Tolerance tolerance;
};

struct CommissioningRecord {
  ModuleConfig config;
  ModuleInfo info;
  TemperatureRow temps{};  // tenths; FaultValue for a fault
  std::optional<std::array<ChannelCalibration, kChannels>> calibration;
  RecordDetails details;
  std::string date;  // local time with its UTC offset: "2026-12-14T19:28:37+01:00"
  int sequence = 1;  // the record's place in its run (commission), in its number
  std::string tool;  // "tq70ctl V1.0", "tq70-console V1.0"
};

// Reads everything the record holds from the module.
CommissioningRecord ReadRecord(ModuleClient& client);

// "ID01167-20261214-192837-01": the identifier, the local date and time, the sequence.
std::string RecordNumber(const CommissioningRecord& record);
// "2026年12月14日 19:28:37 (UTC+01:00)" / "14 Dec 2026 19:28:37 (UTC+01:00)" from the
// ISO form; the text as it is when it is not one.
std::string ReadableDate(const std::string& isoDate, Language language);

// The record as one JSON object (docs/record.md).
std::string RecordJson(const CommissioningRecord& record);

// The record as pages show it, in the face's language: the title and number, sections of
// labelled fields, the channel table, the verdict, the signature lines and a foot line.
// Long texts are cut with a mark (the JSON holds them whole).
struct RecordSection {
  std::string heading;
  std::vector<std::pair<std::string, std::string>> fields;
};
struct RecordPage {
  Language language = Language::English;
  std::string title;
  std::string number;  // "记录编号 ID01167-..." at the head of every page
  std::vector<RecordSection> before;  // above the table
  std::vector<std::string> header;
  std::vector<int> columnWeights;  // relative widths of the table's columns
  std::vector<std::vector<std::string>> rows;
  std::vector<RecordSection> after;  // under the table: the verdicts
  std::vector<std::string> signatures;  // a line to sign on and a date each
  std::string dateLabel;
  std::string footer;
};
RecordPage LayOutRecord(const CommissioningRecord& record, Language language);
// "第 1 页 共 2 页" / "Page 1 of 2".
std::string PageNumberText(int page, int pages, Language language);
// How many characters of a name or note a page shows; the rest is cut with a mark.
inline constexpr std::size_t kPageTextLimit = 300;

// Whether a text (a name, a note) is UTF-8, as the JSON must be.
bool IsUtf8(const std::string& text);

// "r.pdf" -> "r.json": the machine-readable file beside the page.
std::string JsonPathBeside(const std::string& pdfPath);
// Why a page cannot be written at `pdfPath` (its JSON would be the same file, or the folder
// takes no file: one is made and removed there), in the face's language; empty when it can.
std::string RecordPathProblem(const std::string& pdfPath, Language language = Language::English);
// Writes the record's files (path, bytes) whole: each is begun (its temporary file made)
// before any is renamed into place, each synced before its rename. False with `why`
// (naming the file) when one could not be written.
bool SaveRecordFiles(const std::vector<std::pair<std::string, std::string>>& files, std::string& why,
                     Language language = Language::English);

}  // namespace tq70::module
